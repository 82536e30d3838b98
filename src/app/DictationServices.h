#pragma once
// What DictationController needs of the services around it, one small
// interface per collaborator, with exactly the operations it calls. The
// application hands in thin adapters over the real services; tests hand in
// fakes.
//
// Threading: every operation is called on the main queue, and every
// completion and callback must arrive on the main queue.

#include "audio/CaptureStartResult.h"
#include "common/Result.h"
#include "presentation/RecordingIndicator.h"
#include "speech/WhisperError.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace wordlark::dictation {

// 16000 Hz mono 32-bit float samples, amplitudes as captured.
using Samples = std::vector<float>;

// The answer of a capture start: started, startedWithFallback, failed.
using wordlark::CaptureStartResult;

// Microphone capture.
class AudioCapture {
public:
    virtual ~AudioCapture() = default;
    virtual void startCapture(std::function<void(CaptureStartResult)> completion) = 0;
    // Keeps recording for `tail` seconds, then stops; the completion gets the
    // recording, or none when there is nothing (too short, or an error).
    virtual void stopCapture(double tail, std::function<void(std::optional<Samples>)> completion) = 0;
    // The decaying input level, 0 to 1.
    virtual float currentLevel() const = 0;
    // The device went away during a capture. Replaces the earlier callback.
    virtual void setOnCaptureInterrupted(std::function<void()> callback) = 0;
    // The running capture's recording so far from sample `from` on (empty
    // when none runs); the recording that stopCapture delivers begins with
    // the same samples.
    virtual void readRecording(std::size_t from, std::function<void(Samples)> completion) = 0;
};

// A dictation transcribed while it is recorded: fed with the recording as
// it grows, finished with the whole of it.
class LiveTranscription {
public:
    virtual ~LiveTranscription() = default;
    // The samples recorded after those appended before.
    virtual void append(Samples samples) = 0;
    // The whole recording; the completion as SpeechService::transcribe's.
    virtual void finish(Samples recording, std::optional<std::string> language,
                        std::function<void(Result<std::string, WhisperError>)> completion) = 0;
    // Drops what was transcribed; no completion runs afterwards.
    virtual void cancel() = 0;
};

// The speech service.
class SpeechService {
public:
    virtual ~SpeechService() = default;
    virtual bool isReady() const = 0;
    // `language`: a code such as "en", or none for automatic detection.
    virtual void transcribe(Samples samples, std::optional<std::string> language,
                            std::function<void(Result<std::string, WhisperError>)> completion) = 0;
    // Called once when a model load succeeds. Replaces the earlier callback.
    virtual void setOnReady(std::function<void()> callback) = 0;
    // A transcription to feed while recording, or none (then the recording
    // is handed to transcribe at the end).
    virtual std::shared_ptr<LiveTranscription> startLiveTranscription(std::optional<std::string> /*language*/) {
        return nullptr;
    }
};

// The clean-up passes of the transcript.
class Postprocessing {
public:
    virtual ~Postprocessing() = default;
    // Removes non-speech annotations such as "(music)".
    virtual std::string filterAnnotations(const std::string& text) = 0;
    // Spoken-phrase rules, spacing, punctuation and capitalisation.
    virtual std::string applyRules(const std::string& text) = 0;
};

// The user's cancel phrases ("scratch that").
class CancelPhrases {
public:
    virtual ~CancelPhrases() = default;
    virtual bool endsWithCancelPhrase(const std::string& text) = 0;
};

// Delivery into the focused application.
class TextDelivery {
public:
    virtual ~TextDelivery() = default;
    // The text fitted to the capitalisation and spacing around the cursor.
    virtual std::string adjustForSmartInsertion(const std::string& text) = 0;
    // Pastes the text at the cursor (or, without permission to post keys,
    // puts it on the clipboard and calls the accessibility-missing callback).
    virtual void insertText(const std::string& text) = 0;
    // Replaces the earlier callback.
    virtual void setOnAccessibilityMissing(std::function<void()> callback) = 0;
    // Called when the desktop did not let the text on the clipboard (it was
    // neither pasted nor copied). Replaces the earlier callback.
    virtual void setOnClipboardRefused(std::function<void()> callback) = 0;
};

// The floating recording indicator (the pill).
using RecordingIndicator = wordlark::RecordingIndicator;

// Modal alerts.
enum class AlertStyle { warning, informational, critical };
struct Alert {
    std::string messageText;
    std::string informativeText;
    AlertStyle style = AlertStyle::warning;
    std::vector<std::string> buttons;  // first = default
};
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    // Shows the alert and returns the index of the button chosen once the
    // user has answered.
    virtual int runModal(const Alert& alert) = 0;
};

}  // namespace wordlark::dictation
