#include "speech/MediaFileTypes.h"

#include <gtest/gtest.h>

namespace wordlark {
namespace {

TEST(MediaFileTypes, ClassifiesByLowerCasedExtension) {
    struct Case {
        const char* path;
        MediaFileKind expected;
    } cases[] = {
        {"/home/u/talk.wav", MediaFileKind::audio},
        {"/home/u/TALK.WAV", MediaFileKind::audio},
        {"memo.Mp3", MediaFileKind::audio},
        {"voice.aif", MediaFileKind::audio},
        {"voice.AIFF", MediaFileKind::audio},
        {"a.m4a", MediaFileKind::audio},
        {"a.caf", MediaFileKind::audio},
        {"a.flac", MediaFileKind::audio},
        {"clip.mov", MediaFileKind::video},
        {"clip.MP4", MediaFileKind::video},
        {"clip.m4v", MediaFileKind::video},
        {"phone.3GP", MediaFileKind::video},
        {"archive.tar.wav", MediaFileKind::audio},
        {"song.ogg", MediaFileKind::audio},
        {"song.OGA", MediaFileKind::audio},
        {"voice.opus", MediaFileKind::audio},
        {"album.mka", MediaFileKind::audio},
        {"talk.webm", MediaFileKind::video},
        {"film.MKV", MediaFileKind::video},
        {"song.wma", MediaFileKind::unsupported},
        {"wav", MediaFileKind::unsupported},
        {"README", MediaFileKind::unsupported},
        {"trailing.", MediaFileKind::unsupported},
        {"dir.wav/notes", MediaFileKind::unsupported},
        {"talk.wav ", MediaFileKind::unsupported},  // no trimming: "wav " is not "wav"
        {"talk.w\xC3\x80v", MediaFileKind::unsupported},
    };
    for (const auto& c : cases) EXPECT_EQ(mediaFileKind(c.path), c.expected) << c.path;
}

TEST(MediaFileTypes, UnsupportedText) { EXPECT_EQ(unsupportedFileFormatText(), "Unsupported file format."); }

// Remembers which operation was asked for.
class RecordingReader final : public MediaReader {
public:
    std::string called;
    MediaSamples loadAudioFile(const std::filesystem::path&, const ContinueCheck&) override {
        called = "loadAudioFile";
        return std::vector<float>{};
    }
    MediaSamples extractAudioTrack(const std::filesystem::path&, const ContinueCheck&) override {
        called = "extractAudioTrack";
        return std::vector<float>{};
    }
};

TEST(MediaFileTypes, VideoFilesHaveTheirTrackExtractedEverythingElseIsLoaded) {
    struct Case {
        const char* path;
        const char* expected;
    } cases[] = {
        {"a.MOV", "extractAudioTrack"},
        {"a.3gp", "extractAudioTrack"},
        {"a.WAV", "loadAudioFile"},
        {"a.aif", "loadAudioFile"},
        {"a.ogg", "loadAudioFile"},  // refused by the caller before; the loader then reports it
    };
    for (const auto& c : cases) {
        RecordingReader reader;
        readMediaSamples(reader, c.path);
        EXPECT_EQ(reader.called, c.expected) << c.path;
    }
}

}  // namespace
}  // namespace wordlark
