#pragma once
// Which files the file transcription accepts, told by their extension alone,
// and which of the media reader's operations decodes each of them.
//
// Pure functions; call from any thread.

#include "platform/MediaReader.h"

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace wordlark {

enum class MediaFileKind {
    audio,        // decoded by MediaReader::loadAudioFile
    video,        // its sound track extracted by MediaReader::extractAudioTrack
    unsupported,  // refused before any decoding
};

// The accepted extensions, lower-case, in the order the file chooser lists them.
inline constexpr std::array<std::string_view, 17> acceptedMediaExtensions = {
    "wav", "mp3", "m4a", "aiff", "aif", "caf", "flac", "ogg", "oga", "opus", "mka",
    "mov", "mp4", "m4v", "3gp", "webm", "mkv",
};

// Classifies by the file's extension, compared after lower-casing it
// ("TALK.WAV" and "song.ogg" are audio, "clip.Mov" and "talk.webm" are
// video, "song.wma" and "README" are unsupported). The file itself is not looked at.
MediaFileKind mediaFileKind(const std::filesystem::path& file);

// "Unsupported file format.", the text shown for an unsupported kind.
std::string unsupportedFileFormatText();

// Decodes a file with the operation its kind calls for: video files through
// extractAudioTrack, every other file through loadAudioFile.
MediaSamples readMediaSamples(MediaReader& reader, const std::filesystem::path& file,
                              const MediaReader::ContinueCheck& shouldContinue = {});

}  // namespace wordlark
