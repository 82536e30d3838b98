#pragma once
// Decoding audio and video files into what the speech engine takes: the
// whole sound as 16000 Hz mono 32-bit float samples.
//
// Thread safety: stateless; call from any thread, several at once. Both
// operations block until the whole file is decoded (run them off the main
// thread). `shouldContinue` is called on the calling thread.

#include "common/Result.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace wordlark {

enum class MediaErrorKind {
    cancelled,         // shouldContinue answered false
    cannotOpen,        // missing, not readable, or not a regular file
    notMedia,          // contents are no supported audio/video format, or damaged beyond opening
    noAudioTrack,      // a readable file without any sound
    unsupportedAudio,  // the sound is in an encoding that cannot be decoded
    damaged,           // reading or decoding the sound failed
    tooLong,           // more sound than the reader is allowed to return
};

struct MediaError {
    MediaErrorKind kind;
    std::string message;  // user-visible text, one sentence

    bool isCancelled() const { return kind == MediaErrorKind::cancelled; }
};

using MediaSamples = Result<std::vector<float>, MediaError>;

class MediaReader {
public:
    virtual ~MediaReader() = default;

    // Asked once before decoding starts and again before every decoded
    // block; returning false stops the decoding with MediaErrorKind::cancelled.
    using ContinueCheck = std::function<bool()>;

    // An audio file (wav, mp3, m4a, aiff, aif, caf, flac).
    virtual MediaSamples loadAudioFile(const std::filesystem::path& file, const ContinueCheck& shouldContinue = {}) = 0;
    // The first sound track of a video file (mov, mp4, m4v, 3gp). A file
    // without one fails with noAudioTrack and the message
    // "No audio track found in video file.".
    virtual MediaSamples extractAudioTrack(const std::filesystem::path& file,
                                           const ContinueCheck& shouldContinue = {}) = 0;
};

}  // namespace wordlark
