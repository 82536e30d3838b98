// A model file that changes on disk never reaches the loaded model: another
// model copied over it, the file cut short or removed while the engine runs
// leave the engine's results as they were (and the process alive). A file
// that is no model is refused from its header, before the rest is read.

#include "EngineTestSupport.h"
#include "engine/FileCopy.h"
#include "engine/WhisperEngine.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace wordlark::engine::testing {
namespace {

void writeBytes(const std::filesystem::path& path, const std::vector<std::byte>& bytes) {
    // Opened with truncation, like cp onto an existing file: the same file
    // (inode) gets the new contents.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // The stream closes when the function returns, so the bytes have reached the file before a
    // caller resizes, removes or opens it.
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Transcribes two seconds of fixed noise with the same options each time, so that two engines with
// equal weights can be compared segment by segment. A failed run is reported and returns no
// segments, which also differs from the non-empty reference.
std::vector<TranscriptionSegment> segmentsOf(WhisperEngine& engine) {
    DecodingOptions options;
    options.language = "en";
    // A few tokens are enough for the comparison and keep the runs short.
    options.sampleLength = 6;
    options.temperatureFallbackCount = 0;
    auto results = engine.transcribe(noise(16000 * 2, 0.2f, 5), options);
    EXPECT_TRUE(results.ok());
    std::vector<TranscriptionSegment> segments;
    if (!results.ok()) return segments;
    for (const auto& result : *results) segments.insert(segments.end(), result.segments.begin(), result.segments.end());
    return segments;
}

TEST(ModelFileChange, TheLoadedModelOutlivesAnyChangeToItsFile) {
    struct Case {
        const char* name;
        void (*change)(const std::filesystem::path& file, const std::vector<std::byte>& otherModel);
    };
    const Case cases[] = {
        {"another model copied over it", [](const auto& file, const auto& other) { writeBytes(file, other); }},
        {"cut to nothing", [](const auto& file, const auto&) { std::filesystem::resize_file(file, 0); }},
        {"cut in half",
         [](const auto& file, const auto&) {
             std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
         }},
        {"removed", [](const auto& file, const auto&) { std::filesystem::remove(file); }},
    };
    SyntheticModelSpec spec;
    const auto original = makeSyntheticModel(spec).bytes;
    // Only the seed changes, so the other model has the same dimensions but different weights. An
    // engine that read from the changed file would give other results.
    spec.seed = 99;
    const auto other = makeSyntheticModel(spec).bytes;
    // The reference is loaded from memory and has no file that could change. It uses one thread
    // and the engines below two, so the results must not depend on the thread count.
    WhisperEngine reference(*Model::loadBytes(original), 1);
    const auto expected = segmentsOf(reference);
    // Without this check, an empty reference would match an engine that produced nothing.
    ASSERT_FALSE(expected.empty());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wordlark::testing::TempDir dir;
        const auto file = dir / "ggml-test.bin";
        writeBytes(file, original);
        auto loaded = Model::loadFile(file);
        ASSERT_TRUE(loaded.ok()) << loaded.error();
        WhisperEngine engine(std::move(*loaded), 2);
        // The change comes after loading and before the first transcription, so any weight still
        // read from the file would show.
        c.change(file, other);
        EXPECT_EQ(segmentsOf(engine), expected);
    }
}

// Reads the peak resident memory of this process from the VmHWM line. std::stoul skips the blanks
// after the colon and stops before the unit. The result is 0 when there is no such line.
std::size_t peakResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6));
    }
    return 0;
}

TEST(ModelFileChange, AHugeFileIsRefusedFromItsHeaderWithoutBeingRead) {
    struct Case {
        const char* name;
        bool modelHeader;  // the file begins like a real model
        const char* error;
    };
    const Case cases[] = {
        {"4 GiB of nothing", false, "wrong signature"},
        {"a model's header, then 4 GiB", true, "larger than any model of its dimensions"},
    };
    const auto model = makeSyntheticModel({}).bytes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wordlark::testing::TempDir dir;
        const auto file = dir / "ggml-huge.bin";
        // Only the header is real. In the second case the rest of the file reads as zeros after
        // the resize, and the size has to give it away.
        writeBytes(file, c.modelHeader ? std::vector<std::byte>(model.begin(), model.begin() + kModelHeaderBytes)
                                       : std::vector<std::byte>());
        std::filesystem::resize_file(file, std::uint64_t(4) << 30);  // sparse: no disk space taken
        // Writing 5 resets the kernel's peak to the current usage. The temporary stream closes at
        // the end of this statement, so the reset is done before the first measurement.
        std::ofstream("/proc/self/clear_refs") << "5";                // a new peak starts
        const std::size_t before = peakResidentKilobytes();
        auto loaded = Model::loadFile(file);
        const std::size_t after = peakResidentKilobytes();
        ASSERT_FALSE(loaded.ok());
        EXPECT_NE(loaded.error().find(c.error), std::string::npos) << loaded.error();
        // 64 << 10 kilobytes is 64 MiB, far below the 4 GiB of the file but with room for ordinary
        // allocations.
        EXPECT_LT(after - before, std::size_t(64) << 10) << "kilobytes: the file was read or mapped";
    }
}

TEST(ModelFileChange, ThePublishedModelsFitTheSizeLimitOfTheirDimensions) {
    struct Case {
        const char* name;
        HyperParameters h;
        std::uint64_t size;  // of the published file
    };
    const Case cases[] = {
        {"tiny f16", {51865, 1500, 384, 6, 4, 448, 384, 6, 4, 80, 1}, 77691713},
        {"base f16", {51865, 1500, 512, 8, 6, 448, 512, 8, 6, 80, 1}, 147951465},
        {"small f16", {51865, 1500, 768, 12, 12, 448, 768, 12, 12, 80, 1}, 487601967},
        {"small q5_1", {51865, 1500, 768, 12, 12, 448, 768, 12, 12, 80, 2009}, 190085487},
        {"large-v3 f16", {51866, 1500, 1280, 20, 32, 448, 1280, 20, 32, 128, 1}, 3095033483},
        {"large-v3-turbo q8_0", {51866, 1500, 1280, 20, 32, 448, 1280, 20, 4, 128, 2008}, 874188075},
    };
    for (const Case& c : cases) {
        // The limit is computed from the dimensions, so it has to leave room for every published
        // file, or a genuine model would be refused.
        EXPECT_GT(largestModelFileBytes(c.h), c.size) << c.name;
        // The upper bound is checked only up to a state of 768. The large-v3 file alone takes
        // about 3.1 GB, so its limit is not required to stay below 4 GiB.
        if (c.h.nAudioState <= 768) {
            EXPECT_LT(largestModelFileBytes(c.h), std::uint64_t(4) << 30) << c.name << ": room for 4 GiB of junk";
        }
    }
}

TEST(ModelFileChange, AFifoAtTheModelPathIsRefusedWithoutWaiting) {
    wordlark::testing::TempDir dir;
    const auto fifo = dir / "ggml-fifo.bin";
    // Opening a FIFO for reading normally blocks until a writer appears. None ever does here, so a
    // plain open would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto loaded = Model::loadFile(fifo);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), fifo.string() + " is not a regular file");
}

TEST(ModelFileChange, AFileThatChangesWhileItIsReadIsAnError) {
    struct Case {
        const char* name;
        void (*differ)(struct stat&);
    };
    // The file itself stays untouched; the recorded state is altered instead. A recorded size 100
    // bytes above the real one looks as if the file had shrunk since. Flipping the lowest bit of
    // the time or the inode number always gives a different value.
    const Case cases[] = {
        {"made shorter", [](struct stat& s) { s.st_size += 100; }},
        {"made longer", [](struct stat& s) { s.st_size -= 100; }},
        {"rewritten", [](struct stat& s) { s.st_mtim.tv_nsec ^= 1; }},
        {"replaced", [](struct stat& s) { s.st_ino ^= 1; }},
    };
    wordlark::testing::TempDir dir;
    const auto file = dir / "data.bin";
    writeBytes(file, std::vector<std::byte>(1000, std::byte{7}));
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat info {};
    ASSERT_EQ(::fstat(fd, &info), 0);

    // The unaltered state has to succeed first, otherwise the failures below would prove nothing.
    auto whole = FileCopy::read(fd, info);
    ASSERT_TRUE(whole.ok()) << whole.error();
    EXPECT_EQ((*whole)->bytes().size(), 1000u);
    EXPECT_EQ((*whole)->bytes()[999], std::byte{7});
    for (const Case& c : cases) {
        // Each case starts again from the true state, so exactly one field differs.
        struct stat seen = info;
        c.differ(seen);
        auto copy = FileCopy::read(fd, seen);
        ASSERT_FALSE(copy.ok()) << c.name;
        EXPECT_EQ(copy.error(), "the file changed while it was read; try again") << c.name;
    }
    ::close(fd);
}

}  // namespace
}  // namespace wordlark::engine::testing
