#pragma once
// The real dictation path on the tests' fakes and the virtual clock: the
// dictation controller, hotkey manager, capture manager (on a fake sound
// system with one 48 kHz microphone), speech service (with the engine the
// caller gives), postprocessing and text delivery (on a fake pasteboard and
// a fake target field that reads the clipboard when the paste keys arrive).
// Work of every queue runs on the calling thread inside clock().advance().

#include "app/DictationController.h"
#include "app/DictationFakes.h"
#include "app/ServiceAdapters.h"
#include "app/SpeechAdapters.h"
#include "audio/AudioCaptureManager.h"
#include "speech/SpeechEngine.h"
#include "speech/SpeechSurroundings.h"
#include "speech/WhisperService.h"
#include "support/FakeAccessibility.h"
#include "support/FakeAudioHardware.h"
#include "support/FakeEventPoster.h"
#include "support/FakeEventTap.h"
#include "support/FakePasteboard.h"
#include "support/FakeWorkspace.h"
#include "text/TextInjectionService.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wordlark::testing {

class NullLog final : public UnifiedLog {
public:
    void log(std::string_view, LogLevel, std::string_view) override {}
};

struct DictationRig {
    static constexpr std::uint16_t kRightOption = 61;
    static constexpr std::uint64_t kAlternate = 0x80000;
    static constexpr AudioDeviceID kMicrophone = 10;

    app::Calls calls;
    SpeechSurroundings speech;
    FakeEventTap tap;
    app::FakeMediaAuthorization microphone{calls};
    app::FakeWorkspace workspace{calls};
    app::FakeSoundPlayer sounds{calls};
    app::FakeRecordingIndicator overlay{calls};
    app::FakeAlertPresenter alerts{calls};
    FakePasteboard pasteboard;
    FakeEventPoster poster;
    FakeAccessibility accessibility;
    FakeWorkspace deliveryWorkspace;
    FakeAudioHardware hardware;
    NullLog unifiedLog;
    std::shared_ptr<FakeElement> field = FakeElement::text("AXTextArea", "");

    std::shared_ptr<AudioCaptureManager> captureManager;
    std::unique_ptr<AudioCaptureAdapter> capture;
    std::unique_ptr<WhisperService> whisper;
    std::unique_ptr<SpeechServiceAdapter> speechAdapter;
    std::unique_ptr<PostprocessingAdapter> postprocessing;
    std::unique_ptr<CancelPhrasesAdapter> cancelPhrases;
    std::unique_ptr<TextInjectionService> textInjection;
    std::unique_ptr<TextDeliveryAdapter> delivery;
    std::unique_ptr<DictationController> app;

    // What the target does when the paste keys arrive: read the clipboard
    // after this many seconds, or never.
    std::optional<double> targetReadDelay = 0;
    bool loaded = false;  // the speech model loaded

    VirtualDispatcher& clock() { return speech.dispatcher; }

    // The downloaded model is `modelFile` (linked into the models folder),
    // or a placeholder file for engines that read no model.
    explicit DictationRig(std::shared_ptr<SpeechEngineFactory> engines,
                          const std::optional<std::filesystem::path>& modelFile = std::nullopt) {
        if (modelFile) {
            const auto folder = speech.paths.modelsDirectory / "linked";
            std::filesystem::create_directories(folder);
            std::filesystem::create_symlink(std::filesystem::absolute(*modelFile), folder / "ggml-linked.bin");
            speech.preferences.setDownloadedModelPath(folder.string());
        } else {
            speech.installModel();
        }
        hardware.addDevice({.id = kMicrophone, .uid = "Mic", .name = "Microphone"});
        hardware.setDefaultInputDevice(kMicrophone);
        captureManager = AudioCaptureManager::create(
            {.dispatcher = clock(), .hardware = hardware, .authorization = microphone, .unifiedLog = unifiedLog,
             .bundleIdentifier = "org.example.Rig", .blockingPause = [](double) {}});
        capture = std::make_unique<AudioCaptureAdapter>(captureManager, hardware, clock().mainQueue());
        whisper = std::make_unique<WhisperService>(clock(), speech.location, std::move(engines), nullptr, unifiedLog);
        speechAdapter = std::make_unique<SpeechServiceAdapter>(*whisper, speech.location);
        postprocessing = std::make_unique<PostprocessingAdapter>(speech.preferences);
        cancelPhrases = std::make_unique<CancelPhrasesAdapter>(speech.preferences);
        textInjection = std::make_unique<TextInjectionService>(TextInjectionService::Dependencies{
            clock(), speech.center, speech.preferences, accessibility, deliveryWorkspace, pasteboard, poster,
            speech.temp.path() / "Logs"});
        delivery = std::make_unique<TextDeliveryAdapter>(*textInjection);
        app = std::make_unique<DictationController>(AppServices{
            clock(), speech.center, speech.preferences, tap, microphone, workspace, pasteboard, sounds, *capture,
            *speechAdapter, *postprocessing, *cancelPhrases, *delivery, overlay, alerts});

        auto& hotkey = app->hotkeyManager();
        hotkey.onKeyDown = [this] { app->beginDictation(); };
        hotkey.onKeyUp = [this] { app->endDictation(); };
        hotkey.onIgnored = [this] { app->handleIgnoredTap(); };
        hotkey.start();
        capture->setOnCaptureInterrupted([this] { app->handleCaptureInterrupted(); });
        delivery->setOnAccessibilityMissing([this] { app->showAccessibilityFallbackNotice(); });
        delivery->setOnClipboardRefused([this] { app->showClipboardRefusedNotice(); });

        pasteboard.reportsReads = true;  // as the Qt clipboard does
        deliveryWorkspace.frontmost = "org.example.Target";
        accessibility.focused = field;
        poster.onKeystroke = [this] {
            if (!targetReadDelay) return;
            clock().mainQueue().asyncAfter(*targetReadDelay, [this] {
                pasteboard.readByAnotherApplication();
                if (auto text = pasteboard.string()) field->setText(fieldText() + *text);
            });
        };

        whisper->ensureLoaded([this] { loaded = true; });
        captureManager->warmUp();
        for (int i = 0; i < 100 && !loaded; ++i) clock().advance(0.1);
    }

    std::string fieldText() { return field->value().value_or(""); }

    void press() { tap.flagsChanged(kRightOption, kAlternate); clock().advance(0); }
    void release() { tap.flagsChanged(kRightOption, 0); clock().advance(0); }
    void tapKey() { press(); clock().advance(0.05); release(); }

    // Hands the microphone's next 10 ms to the capture, if it is running.
    void deliver(const std::vector<float>& frames48k) {
        if (auto* unit = hardware.currentUnit()) unit->deliverMono(frames48k);
    }

    // Speaks 48 kHz frames, 480 at a time every 10 ms, as a microphone
    // delivers them.
    void speak(const std::vector<float>& frames48k) {
        for (std::size_t at = 0; at + 480 <= frames48k.size(); at += 480) {
            deliver(std::vector<float>(frames48k.begin() + std::ptrdiff_t(at), frames48k.begin() + std::ptrdiff_t(at + 480)));
            clock().advance(0.01);
        }
    }
};

}  // namespace wordlark::testing
