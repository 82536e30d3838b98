#include "MediaFixtures.h"
#include "platform/linux/FfmpegMediaReader.h"
#include "support/Capture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <memory>

namespace wordlark {
namespace {

using testing::haveFfmpegTool;
using testing::makeMediaFile;
using testing::measureTone;
using testing::sineInput;

constexpr int kTone = 440;
constexpr double kSeconds = 2.0;
// The tone generator's amplitude is 1/8; the RMS of such a sine. Every
// channel of the generated files carries the same tone, so a downmix that
// keeps the level keeps this RMS.
const double kToneRms = 0.125 / std::sqrt(2.0);

struct ToneFile {
    const char* name;
    int rate;
    int channels;
    const char* codec;
    bool video;
    double lengthTolerance;  // seconds: a codec frame or two for lossy codecs
};

const ToneFile kToneFiles[] = {
    {"mono-8k.wav", 8000, 1, "-c:a pcm_s16le", false, 0.002},
    {"stereo-44k.wav", 44100, 2, "-c:a pcm_s16le", false, 0.002},
    {"float-48k.wav", 48000, 2, "-c:a pcm_f32le", false, 0.002},
    {"surround-48k.wav", 48000, 6, "-c:a pcm_s16le", false, 0.002},
    {"stereo-44k.mp3", 44100, 2, "-c:a libmp3lame -b:a 128k", false, 0.06},
    {"mono-48k.mp3", 48000, 1, "-c:a libmp3lame", false, 0.06},
    {"mono-8k.mp3", 8000, 1, "-c:a libmp3lame", false, 0.3},
    {"stereo-48k.m4a", 48000, 2, "-c:a aac", false, 0.05},
    {"mono-8k.m4a", 8000, 1, "-c:a aac", false, 0.3},
    {"mono-44k.aiff", 44100, 1, "-c:a pcm_s16be", false, 0.002},
    {"stereo-8k.aif", 8000, 2, "-c:a pcm_s16be", false, 0.002},
    {"stereo-48k.caf", 48000, 2, "", false, 0.002},
    {"mono-8k.caf", 8000, 1, "-c:a alac", false, 0.002},
    {"mono-44k.flac", 44100, 1, "", false, 0.002},
    {"stereo-44k.ogg", 44100, 2, "-c:a libvorbis", false, 0.05},
    {"mono-48k.oga", 48000, 1, "-c:a libvorbis", false, 0.05},
    {"stereo-48k.opus", 48000, 2, "-c:a libopus", false, 0.05},
    {"mono-48k.mka", 48000, 1, "-c:a libopus", false, 0.05},
    {"stereo-8k.flac", 8000, 2, "", false, 0.002},
    {"UPPER-48k.FLAC", 48000, 2, "", false, 0.002},
    {"stereo-48k.mov", 48000, 2, "-c:a aac", true, 0.05},
    {"mono-44k.mp4", 44100, 1, "-c:a aac", true, 0.05},
    {"stereo-44k.m4v", 44100, 2, "-c:a aac", true, 0.05},
    {"mono-8k.3gp", 8000, 1, "-c:a aac", true, 0.3},
    {"pcm-8k.mov", 8000, 1, "-c:a pcm_s16le", true, 0.002},
    {"stereo-48k.webm", 48000, 2, "-c:a libopus", true, 0.05},
    {"mono-44k.mkv", 44100, 1, "-c:a libvorbis", true, 0.05},
};

// The output options of one tone file: the same tone on every channel.
std::string toneOutput(const ToneFile& file) {
    std::string pan = file.channels == 1 ? "mono" : file.channels == 2 ? "stereo" : "5.1";
    for (int c = 0; c < file.channels; ++c) pan += "|c" + std::to_string(c) + "=c0";
    // WebM holds only VP8, VP9 and AV1 pictures.
    const bool webm = std::string_view(file.name).ends_with(".webm");
    const std::string picture = webm ? "-map 0:v -map 1:a -c:v libvpx -b:v 100k " : "-map 0:v -map 1:a -c:v mpeg4 ";
    return std::string(file.video ? picture : "") + "-af '" + "pan=" + pan + "' -ar " +
           std::to_string(file.rate) + " " + file.codec;
}

class FfmpegMediaReaderTest : public ::testing::Test {
protected:
    // The tone files are made once, by two runs of the tool (one per kind),
    // since each run costs far more than the files.
    static void SetUpTestSuite() {
        if (!haveFfmpegTool()) return;
        toneDir = new testing::TempDir;
        for (bool video : {false, true}) {
            std::string command = (video ? "-f lavfi -i testsrc=size=64x48:rate=10:duration=2 " : "") +
                                  sineInput(kTone, 48000, kSeconds);
            std::vector<const ToneFile*> files;
            for (const auto& file : kToneFiles) {
                if (file.video == video) files.push_back(&file);
            }
            for (std::size_t i = 0; i + 1 < files.size(); ++i)
                command += " " + toneOutput(*files[i]) + " '" + (toneDir->path() / files[i]->name).string() + "'";
            toneFilesMade = makeMediaFile(command + " " + toneOutput(*files.back()), toneDir->path() / files.back()->name) &&
                            (video ? toneFilesMade : true);
            if (!toneFilesMade) return;
        }
    }
    static void TearDownTestSuite() {
        delete toneDir;
        toneDir = nullptr;
    }
    void SetUp() override {
        if (!haveFfmpegTool()) GTEST_SKIP() << "the ffmpeg tool is not installed";
        ASSERT_TRUE(toneFilesMade) << "the ffmpeg tool failed to make the tone files";
    }
    std::filesystem::path make(const std::string& name, const std::string& arguments) {
        auto file = dir / name;
        EXPECT_TRUE(makeMediaFile(arguments, file)) << name;
        return file;
    }
    static std::filesystem::path toneFile(const char* name) { return toneDir->path() / name; }

    static inline testing::TempDir* toneDir = nullptr;
    static inline bool toneFilesMade = false;
    testing::TempDir dir;
    FfmpegMediaReader reader;
};

TEST_F(FfmpegMediaReaderTest, EveryAcceptedContainerDecodesTo16kMonoOfTheRightLengthPitchAndLevel) {
    for (const auto& c : kToneFiles) {
        SCOPED_TRACE(c.name);
        auto file = toneFile(c.name);
        auto samples = c.video ? reader.extractAudioTrack(file) : reader.loadAudioFile(file);
        ASSERT_TRUE(samples.ok()) << samples.error().message;
        auto measure = measureTone(*samples);
        EXPECT_NEAR(measure.seconds, kSeconds, c.lengthTolerance);
        EXPECT_NEAR(measure.frequency, kTone, kTone * 0.01);
        EXPECT_NEAR(measure.rms, kToneRms, kToneRms * 0.1);
    }
}

TEST_F(FfmpegMediaReaderTest, SoundIsFoundWhereverItsTrackIs) {
    // An MP3 with a cover picture (a picture stream before the sound), and a
    // WAV recording under an MP3 name: both decode.
    auto picture = make("cover.png", "-f lavfi -i color=c=red:size=16x16 -frames:v 1");
    auto withCover = make("with-cover.mp3", sineInput(kTone, 44100, kSeconds) + " -i '" + picture.string() +
                                                "' -map 1 -map 0 -c:a libmp3lame -c:v png -disposition:v attached_pic "
                                                "-id3v2_version 3");
    auto misnamed = make("recording.mp3", sineInput(kTone, 16000, kSeconds) + " -f wav");
    for (const auto& file : {withCover, misnamed}) {
        SCOPED_TRACE(file.filename().string());
        auto samples = reader.loadAudioFile(file);
        ASSERT_TRUE(samples.ok()) << samples.error().message;
        EXPECT_NEAR(measureTone(*samples).seconds, kSeconds, 0.06);
        EXPECT_NEAR(measureTone(*samples).frequency, kTone, kTone * 0.01);
    }
}

TEST_F(FfmpegMediaReaderTest, FilesThatCannotBeDecodedGiveAClearError) {
    auto silentVideo = make("silent.mp4", "-f lavfi -i testsrc=size=64x48:rate=10:duration=1 -c:v mpeg4");
    auto silentAudioName = dir / "silent.m4a";
    std::filesystem::copy_file(silentVideo, silentAudioName);
    auto windowsMedia = make("wma.wav", sineInput(kTone, 16000, 1) + " -c:a wmav2 -f asf");
    auto empty = dir / "empty.wav";
    testing::writeFileBytes(empty, {});
    auto text = dir / "notes.mp3";
    testing::writeFileBytes(text, {'h', 'e', 'l', 'l', 'o', '\n'});
    auto pipe = dir / "pipe.wav";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);

    struct Case {
        const char* name;
        std::filesystem::path file;
        bool video;
        MediaErrorKind kind;
        const char* message;
    } cases[] = {
        {"video without sound", silentVideo, true, MediaErrorKind::noAudioTrack, "No audio track found in video file."},
        {"audio name, no sound", silentAudioName, false, MediaErrorKind::noAudioTrack, "No audio found in the file."},
        {"missing file", dir / "missing.wav", false, MediaErrorKind::cannotOpen, "The file could not be found."},
        {"folder", dir.path(), false, MediaErrorKind::cannotOpen, "The file could not be opened."},
        {"named pipe (never waited on)", pipe, false, MediaErrorKind::cannotOpen, "The file could not be opened."},
        {"empty file", empty, false, MediaErrorKind::notMedia,
         "The file is not a supported audio or video file, or it is damaged."},
        {"text", text, false, MediaErrorKind::notMedia,
         "The file is not a supported audio or video file, or it is damaged."},
        {"a container outside the accepted ones (ASF) under a WAV name", windowsMedia, false, MediaErrorKind::notMedia,
         "The file is not a supported audio or video file, or it is damaged."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::LogCapture log;
        auto samples = c.video ? reader.extractAudioTrack(c.file) : reader.loadAudioFile(c.file);
        ASSERT_FALSE(samples.ok());
        EXPECT_EQ(samples.error().kind, c.kind);
        EXPECT_EQ(samples.error().message, c.message);
        EXPECT_EQ(log.lines().size(), 1u) << "one diagnostic line per failure";
    }
}

TEST_F(FfmpegMediaReaderTest, ShouldContinueIsAskedBeforeDecodingAndBeforeEveryBlock) {
    auto file = toneFile("stereo-44k.mp3");
    for (int stopAt : {1, 2, 10}) {
        SCOPED_TRACE(stopAt);
        int asked = 0;
        auto samples = reader.loadAudioFile(file, [&] { return ++asked < stopAt; });
        ASSERT_FALSE(samples.ok());
        EXPECT_EQ(samples.error().kind, MediaErrorKind::cancelled);
        EXPECT_EQ(asked, stopAt) << "nothing is asked or decoded after the answer no";
    }
    int asked = 0;
    auto samples = reader.loadAudioFile(file, [&] { return ++asked > 0; });
    ASSERT_TRUE(samples.ok());
    // 2 s of MP3 at 44.1 kHz is about 77 frames of 1152 samples.
    EXPECT_GE(asked, 70);
}

TEST_F(FfmpegMediaReaderTest, MoreSoundThanAllowedIsRefused) {
    FfmpegMediaReader shortReader({.maxDurationSeconds = 1});
    // The WAV states its length up front; the MP3 without a length tag is
    // only found too long while decoding.
    auto stated = toneFile("mono-8k.wav");
    auto unstated = make("unstated.mp3", sineInput(kTone, 44100, kSeconds) + " -write_xing 0");
    for (const auto& file : {stated, unstated}) {
        SCOPED_TRACE(file.filename().string());
        auto samples = shortReader.loadAudioFile(file);
        ASSERT_FALSE(samples.ok());
        EXPECT_EQ(samples.error().kind, MediaErrorKind::tooLong);
        EXPECT_EQ(samples.error().message, "The file is too long to transcribe: it holds more than 1 second of audio.");
    }
    EXPECT_TRUE(reader.loadAudioFile(unstated).ok());
}

}  // namespace
}  // namespace wordlark
