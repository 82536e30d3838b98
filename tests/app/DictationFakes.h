#pragma once
// Recording fakes of everything the dictation controller talks to. Each
// writes what it was asked into one shared call list ("capture.stop 0.3",
// "sound start", ...) so a test can compare whole sequences; completions are
// kept until the test answers them. The shared fakes of tests/support take
// the same call list where they appear here.

#include "app/DictationServices.h"
#include "common/Log.h"
#include "support/FakeMediaAuthorization.h"
#include "support/FakePasteboard.h"
#include "platform/SoundPlayer.h"
#include "support/FakeWorkspace.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace wordlark::testing::app {

using Calls = std::vector<std::string>;
using testing::FakeMediaAuthorization;
using testing::FakePasteboard;
using testing::FakeWorkspace;

class FakeAudioCapture final : public dictation::AudioCapture {
public:
    explicit FakeAudioCapture(Calls& calls) : calls_(calls) {}
    void startCapture(std::function<void(dictation::CaptureStartResult)> completion) override {
        calls_.push_back("capture.start");
        startCompletion = std::move(completion);
    }
    void stopCapture(double tail, std::function<void(std::optional<dictation::Samples>)> completion) override {
        calls_.push_back("capture.stop " + formatDouble(tail));
        stopCompletion = std::move(completion);
    }
    float currentLevel() const override { return level; }
    void setOnCaptureInterrupted(std::function<void()> callback) override { onInterrupted = std::move(callback); }
    void readRecording(std::size_t from, std::function<void(dictation::Samples)> completion) override {
        reads.push_back({from, std::move(completion)});
    }

    struct Read {
        std::size_t from;
        std::function<void(dictation::Samples)> completion;
    };
    std::vector<Read> reads;

    void finishStart(dictation::CaptureStartResult result) { std::exchange(startCompletion, nullptr)(result); }
    void finishStop(std::optional<dictation::Samples> samples) {
        std::exchange(stopCompletion, nullptr)(std::move(samples));
    }

    float level = 0.5f;
    std::function<void(dictation::CaptureStartResult)> startCompletion;
    std::function<void(std::optional<dictation::Samples>)> stopCompletion;
    std::function<void()> onInterrupted;

private:
    Calls& calls_;
};

// A transcription while recording that keeps what it is given.
class FakeLiveTranscription final : public dictation::LiveTranscription {
public:
    void append(dictation::Samples samples) override { appended.push_back(samples.size()); }
    void finish(dictation::Samples recording, std::optional<std::string> language,
                std::function<void(Result<std::string, WhisperError>)> completion) override {
        finished = recording.size();
        finishLanguage = std::move(language);
        this->completion = std::move(completion);
    }
    void cancel() override { cancelled = true; }

    std::vector<std::size_t> appended;  // sizes
    std::optional<std::size_t> finished;
    std::optional<std::string> finishLanguage;
    std::function<void(Result<std::string, WhisperError>)> completion;
    bool cancelled = false;
};

class FakeSpeechService final : public dictation::SpeechService {
public:
    explicit FakeSpeechService(Calls& calls) : calls_(calls) {}
    bool isReady() const override { return ready; }
    void transcribe(dictation::Samples samples, std::optional<std::string> language,
                    std::function<void(Result<std::string, WhisperError>)> completion) override {
        calls_.push_back("transcribe " + std::to_string(samples.size()) + " " + language.value_or("auto"));
        this->completion = std::move(completion);
    }
    void setOnReady(std::function<void()> callback) override { onReady = std::move(callback); }
    // `live` when set (none: whole recordings only).
    std::shared_ptr<dictation::LiveTranscription> startLiveTranscription(std::optional<std::string> language) override {
        liveLanguage = std::move(language);
        return live;
    }

    void becomeReady() {
        ready = true;
        if (auto callback = std::exchange(onReady, nullptr)) callback();
    }
    void answer(Result<std::string, WhisperError> result) {
        std::exchange(completion, nullptr)(std::move(result));
    }
    void answer(std::string text) { answer(Result<std::string, WhisperError>(std::move(text))); }

    bool ready = true;
    std::shared_ptr<FakeLiveTranscription> live;
    std::optional<std::string> liveLanguage;
    std::function<void()> onReady;
    std::function<void(Result<std::string, WhisperError>)> completion;

private:
    Calls& calls_;
};

// Annotation filter: drops "[music] "; rules: capital first letter and a
// final full stop, so their work is visible in the delivered text.
class FakePostprocessing final : public dictation::Postprocessing {
public:
    explicit FakePostprocessing(Calls& calls) : calls_(calls) {}
    std::string filterAnnotations(const std::string& text) override {
        calls_.push_back("filter");
        std::string out = text;
        if (auto at = out.find("[music] "); at != std::string::npos) out.erase(at, 8);
        return out;
    }
    std::string applyRules(const std::string& text) override {
        calls_.push_back("rules");
        if (text.empty()) return text;
        std::string out = text + ".";
        if (out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
        return out;
    }

private:
    Calls& calls_;
};

class FakeCancelPhrases final : public dictation::CancelPhrases {
public:
    bool endsWithCancelPhrase(const std::string& text) override {
        const std::string phrase = "scratch that";
        return text.size() >= phrase.size() && text.compare(text.size() - phrase.size(), phrase.size(), phrase) == 0;
    }
};

class FakeTextDelivery final : public dictation::TextDelivery {
public:
    explicit FakeTextDelivery(Calls& calls) : calls_(calls) {}
    std::string adjustForSmartInsertion(const std::string& text) override {
        calls_.push_back("adjust " + text);
        return text;
    }
    void insertText(const std::string& text) override { calls_.push_back("insert " + text); }
    void setOnAccessibilityMissing(std::function<void()> callback) override {
        onAccessibilityMissing = std::move(callback);
    }
    void setOnClipboardRefused(std::function<void()> callback) override { onClipboardRefused = std::move(callback); }
    std::function<void()> onAccessibilityMissing;
    std::function<void()> onClipboardRefused;

private:
    Calls& calls_;
};

class FakeRecordingIndicator final : public dictation::RecordingIndicator {
public:
    explicit FakeRecordingIndicator(Calls& calls) : calls_(calls) {}
    void show() override { calls_.push_back("overlay.show"); }
    void hide() override { calls_.push_back("overlay.hide"); }
    void presentError(const std::string& message) override { calls_.push_back("overlay.error " + message); }
    void presentCopiedNotice() override { calls_.push_back("overlay.copied"); }
    void presentAccessibilityFallbackNotice() override { calls_.push_back("overlay.accessibility"); }
    void presentNoSpeechNotice() override { calls_.push_back("overlay.noSpeech"); }
    void presentModelLoading() override { calls_.push_back("overlay.modelLoading"); }
    void presentTranscribing() override { calls_.push_back("overlay.transcribing"); }
    // Kept apart from the call list: the level timer ticks on its own.
    void updateAudioLevel(float level) override { levels.push_back(level); }
    std::vector<float> levels;

private:
    Calls& calls_;
};

class FakeAlertPresenter final : public dictation::AlertPresenter {
public:
    explicit FakeAlertPresenter(Calls& calls) : calls_(calls) {}
    int runModal(const dictation::Alert& alert) override {
        std::string buttons;
        for (auto& b : alert.buttons) buttons += " [" + b + "]";
        calls_.push_back("alert " + alert.messageText + " | " + alert.informativeText + buttons);
        lastStyle = alert.style;
        return 0;
    }
    dictation::AlertStyle lastStyle = dictation::AlertStyle::informational;

private:
    Calls& calls_;
};

class FakeSoundPlayer final : public SoundPlayer {
public:
    explicit FakeSoundPlayer(Calls& calls) : calls_(calls) {}
    void play(const std::string& name) override { calls_.push_back("sound " + name); }

private:
    Calls& calls_;
};

}  // namespace wordlark::testing::app
