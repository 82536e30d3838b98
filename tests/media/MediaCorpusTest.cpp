// Damaged and hostile variants of small valid files: truncated, with bytes
// overwritten at random, with header fields replaced by extreme values, and
// under a wrong name. None may crash or hang the decoder; each either fails
// with a message or gives finite samples of a bounded length.

#include "MediaFixtures.h"
#include "platform/linux/FfmpegMediaReader.h"
#include "support/Capture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <cstring>

namespace wordlark {
namespace {

struct Base {
    const char* name;
    const char* output;  // ffmpeg output options
    bool video;
};

const Base kBases[] = {
    {"stereo.wav", "-ac 2 -ar 44100 -c:a pcm_s16le", false},
    {"float.wav", "-ac 1 -c:a pcm_f32le", false},
    {"tone.mp3", "-ac 2 -ar 44100 -c:a libmp3lame", false},
    {"tone.m4a", "-ac 2 -c:a aac", false},
    {"tone.flac", "-ac 1 -ar 44100", false},
    {"tone.aiff", "-ac 2 -ar 8000 -c:a pcm_s16be", false},
    {"tone.caf", "-ac 1 -c:a alac", false},
    {"clip.mp4", "-map 0:v -map 1:a -c:v mpeg4 -c:a aac -ac 1", true},
    {"clip.3gp", "-map 0:v -map 1:a -c:v mpeg4 -c:a aac -ac 1 -ar 8000", true},
};

struct Mutant {
    std::string label;
    std::vector<std::uint8_t> bytes;
    bool truncated = false;
};

// Chunk and atom names of the containers above. Around each (the size
// before a QuickTime atom's name, the size and fields after a RIFF, AIFF or
// CAF chunk's) lie the counts, sizes, rates and channel numbers a damaged
// header gets wrong.
const char* const kTags[] = {"RIFF", "fmt ", "data", "fLaC", "FORM", "COMM", "SSND", "desc", "pakt", "ID3",
                             "Info", "Xing", "moov", "mdhd", "elst", "stsd", "stts", "stsc", "stsz", "stco",
                             "esds", "mp4a"};

std::vector<Mutant> mutantsOf(const std::vector<std::uint8_t>& original) {
    std::vector<Mutant> mutants;
    const std::size_t n = original.size();

    for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{4}, std::size_t{12}, std::size_t{44},
                               std::size_t{200}, n / 8, n / 4, n / 2, n * 3 / 4, n - 1}) {
        length = std::min(length, n);
        mutants.push_back({"first " + std::to_string(length) + " bytes",
                           {original.begin(), original.begin() + static_cast<std::ptrdiff_t>(length)}, true});
    }

    for (unsigned seed = 0; seed < 24; ++seed) {
        std::mt19937 random(seed);
        // Half of them hit the header region, half anywhere.
        std::size_t region = seed % 2 == 0 ? std::min<std::size_t>(n, 1024) : n;
        Mutant mutant{"bytes overwritten, seed " + std::to_string(seed), original};
        for (unsigned k = 1 + random() % 8; k > 0; --k)
            mutant.bytes[random() % region] = static_cast<std::uint8_t>(random());
        mutants.push_back(std::move(mutant));
    }

    for (const char* tag : kTags) {
        auto at = std::search(original.begin(), original.end(), tag, tag + std::strlen(tag));
        if (at == original.end()) continue;
        auto tagOffset = static_cast<std::ptrdiff_t>(at - original.begin());
        for (std::ptrdiff_t field : {-4, 4, 8, 12}) {
            std::ptrdiff_t offset = tagOffset + field;
            if (offset < 0 || offset + 4 > static_cast<std::ptrdiff_t>(n)) continue;
            for (std::uint32_t value : {0x00000000u, 0xFFFFFFFFu, 0x00000001u}) {
                Mutant mutant{std::string(tag) + " " + std::to_string(field) + " = " + std::to_string(value), original};
                for (int b = 0; b < 4; ++b) mutant.bytes[offset + b] = static_cast<std::uint8_t>(value >> (8 * (3 - b)));
                mutants.push_back(std::move(mutant));
            }
        }
    }
    return mutants;
}

TEST(MediaCorpus, DamagedFilesFailCleanlyOrDecodeToPlausibleSamples) {
    if (!testing::haveFfmpegTool()) GTEST_SKIP() << "the ffmpeg tool is not installed";
    testing::TempDir dir;
    for (bool video : {false, true}) {
        std::string command = std::string(video ? "-f lavfi -i testsrc=size=32x24:rate=5:duration=1 " : "") +
                              testing::sineInput(440, 48000, 1);
        std::vector<const Base*> bases;
        for (const auto& base : kBases) {
            if (base.video == video) bases.push_back(&base);
        }
        for (std::size_t i = 0; i + 1 < bases.size(); ++i)
            command += std::string(" ") + bases[i]->output + " '" + (dir / bases[i]->name).string() + "'";
        ASSERT_TRUE(testing::makeMediaFile(command + " " + bases.back()->output, dir / bases.back()->name));
    }

    constexpr double kCapSeconds = 600;
    FfmpegMediaReader reader({.maxDurationSeconds = kCapSeconds});
    testing::LogCapture quiet;
    for (const auto& base : kBases) {
        auto original = testing::readFileBytes(dir / base.name);
        auto whole = reader.decodeBytes(original, base.name, base.video);
        ASSERT_TRUE(whole.ok()) << base.name << ": " << whole.error().message;

        auto mutants = mutantsOf(original);
        mutants.push_back({"named as a WAV file", original});
        for (const auto& mutant : mutants) {
            SCOPED_TRACE(std::string(base.name) + ", " + mutant.label);
            std::string name = mutant.label == "named as a WAV file" ? "tone.wav" : base.name;
            auto samples = reader.decodeBytes(mutant.bytes, name, base.video);
            if (!samples.ok()) {
                EXPECT_FALSE(samples.error().message.empty());
                EXPECT_NE(samples.error().kind, MediaErrorKind::cancelled);
                continue;
            }
            EXPECT_LE(samples->size(), static_cast<std::size_t>(kCapSeconds * 16000));
            EXPECT_TRUE(std::all_of(samples->begin(), samples->end(), [](float x) { return std::isfinite(x); }));
            // Part of a file never holds more sound than the whole.
            if (mutant.truncated) {
                EXPECT_LE(samples->size(), whole->size() + 1600);
            }
        }
    }
}

long peakResidentKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(MediaCorpus, AHeaderStatingAHugeChunkCostsNoHugeMemory) {
    // A WAV of 90 bytes whose text chunk claims 256 MiB: FFmpeg allocates
    // and clears a chunk's stated size before reading it, unless its
    // allocation limit stops it.
    auto le32 = [](std::uint32_t v) {
        return std::vector<std::uint8_t>{std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16),
                                         std::uint8_t(v >> 24)};
    };
    std::vector<std::uint8_t> wav;
    auto add = [&](std::vector<std::uint8_t> part) { wav.insert(wav.end(), part.begin(), part.end()); };
    auto tag = [&](const char* fourCC) { add({fourCC, fourCC + 4}); };
    tag("RIFF"), add(le32(0x7FFFFFFF)), tag("WAVE");
    tag("fmt "), add(le32(16)), add({1, 0, 1, 0}), add(le32(8000)), add(le32(16000)), add({2, 0, 16, 0});
    tag("LIST"), add(le32(0x40000000)), tag("INFO");
    tag("ISFT"), add(le32(0x10000000)), add({'L', 'a', 'v', 'f', 0});

    long before = peakResidentKilobytes();
    FfmpegMediaReader reader;
    testing::LogCapture quiet;
    EXPECT_FALSE(reader.decodeBytes(wav, "tone.wav", false).ok());
    EXPECT_LT(peakResidentKilobytes() - before, 100 * 1024);
}

}  // namespace
}  // namespace wordlark
