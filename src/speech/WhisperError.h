#pragma once
// The failures of the speech service, and the result of a file
// transcription.

#include "speech/SpeechEngine.h"

#include <string>
#include <vector>

namespace wordlark {

class WhisperError {
public:
    // cancelled: the transcription was stopped on request (a file job whose
    // window went away); never a failure to show.
    enum class Kind { transcriptionFailed, notReady, noSpeechDetected, cancelled };

    static WhisperError transcriptionFailed(std::string message) {
        return WhisperError(Kind::transcriptionFailed, std::move(message));
    }
    static WhisperError notReady() { return WhisperError(Kind::notReady, {}); }
    static WhisperError noSpeechDetected() { return WhisperError(Kind::noSpeechDetected, {}); }
    static WhisperError cancelled() { return WhisperError(Kind::cancelled, {}); }

    Kind kind() const { return kind_; }
    bool isCancelled() const { return kind_ == Kind::cancelled; }
    // The detail of transcriptionFailed; empty for the other kinds.
    const std::string& message() const { return message_; }

    // The text shown to the user.
    std::string errorDescription() const;

    bool operator==(const WhisperError&) const = default;

private:
    WhisperError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    Kind kind_;
    std::string message_;
};

struct FileTranscription {
    std::string text;
    // With times in the file, for subtitles (texts before post-processing).
    std::vector<TranscriptionSegment> segments;
    bool operator==(const FileTranscription&) const = default;
};

}  // namespace wordlark
