// Soak run of dictation: many dictations, one after another, through the real
// dictation controller, hotkey manager, capture manager (on a fake sound
// system), speech service (with a scripted engine), postprocessing and text
// delivery (on a fake pasteboard and a fake target field), all on the
// virtual clock. Each cycle is one of the ordinary ways a dictation goes
// (a hold, a latched recording, a slow or silent target, a copy made during
// the paste, a failed microphone start, a cancel phrase, a keystroke that
// cannot be posted) and is checked for its outcome and for a stuck state:
// the controller not back at rest, the hotkey manager still pressed or
// latched, the user's clipboard not back, the text not where it belongs.
//
// Prints the resident memory at the start and at the end, and every cycle
// that went wrong. Exit status 0 when no cycle went wrong.
//
//   dictation_soak [cycles]      (default 1000)

#include "app/AppDelegate.h"
#include "app/DictationFakes.h"
#include "app/ServiceAdapters.h"
#include "app/SpeechAdapters.h"
#include "audio/AudioCaptureManager.h"
#include "speech/WhisperService.h"
#include "support/Capture.h"
#include "speech/SpeechEngine.h"
#include "support/FakeAccessibility.h"
#include "support/FakeAudioHardware.h"
#include "support/FakeEventPoster.h"
#include "support/FakeEventTap.h"
#include "support/FakePasteboard.h"
#include "support/FakeWorkspace.h"
#include "speech/SpeechSurroundings.h"
#include "text/TextInjectionService.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace wordlark::testing {
namespace {

// Resident memory of this process in bytes (/proc/self/statm).
std::size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// An engine that answers each call with the next scripted text, keeping
// nothing of the samples.
class ScriptedEngine final : public SpeechEngine, public SpeechEngineFactory {
public:
    void setNextText(std::string text) {
        std::lock_guard lock(mutex_);
        next_ = std::move(text);
    }
    Result<std::vector<TranscriptionResult>, SpeechEngineError> transcribe(const std::vector<float>&,
                                                                          const DecodingOptions&,
                                                                          const TranscribeControls&) override {
        std::lock_guard lock(mutex_);
        return std::vector<TranscriptionResult>{TranscriptionResult{next_, {}, std::nullopt}};
    }
    Result<std::shared_ptr<SpeechEngine>, SpeechEngineError> create(const SpeechEngineConfiguration&) override {
        return std::shared_ptr<SpeechEngine>(std::shared_ptr<ScriptedEngine>{}, this);
    }

private:
    std::mutex mutex_;
    std::string next_;
};

class NullLog final : public UnifiedLog {
public:
    void log(std::string_view, LogLevel, std::string_view) override {}
};

enum class Scenario {
    hold,              // hold the key while speaking; the target reads the paste at once
    slowTarget,        // the target reads the paste 1.5 s after the keystroke
    silentTarget,      // the target never reads: the restore comes after the timeout
    copyDuringPaste,   // the user copies something before the restore: it stays
    latched,           // double tap, speak hands-free, tap to end
    microphoneFails,   // the capture cannot start; the next press must work
    cancelPhrase,      // the transcript ends in a cancel phrase: nothing delivered
    keystrokeFails,    // the paste keys cannot be posted: the text stays on the clipboard
};
constexpr int kScenarioCount = 8;

const char* name(Scenario s) {
    switch (s) {
    case Scenario::hold: return "hold";
    case Scenario::slowTarget: return "slow target";
    case Scenario::silentTarget: return "silent target";
    case Scenario::copyDuringPaste: return "copy during paste";
    case Scenario::latched: return "latched";
    case Scenario::microphoneFails: return "microphone fails";
    case Scenario::cancelPhrase: return "cancel phrase";
    case Scenario::keystrokeFails: return "keystroke fails";
    }
    return "?";
}

constexpr std::uint16_t kRightOption = 61;
constexpr std::uint64_t kAlternate = 0x80000;
constexpr AudioDeviceID kMicrophone = 10;

struct Soak {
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
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    std::shared_ptr<FakeElement> field = FakeElement::text("AXTextArea", "");

    std::shared_ptr<AudioCaptureManager> captureManager;
    std::unique_ptr<AudioCaptureAdapter> capture;
    std::unique_ptr<WhisperService> whisper;
    std::unique_ptr<SpeechServiceAdapter> speechAdapter;
    std::unique_ptr<PostprocessingAdapter> postprocessing;
    std::unique_ptr<CancelPhrasesAdapter> cancelPhrases;
    std::unique_ptr<TextInjectionService> textInjection;
    std::unique_ptr<TextDeliveryAdapter> delivery;
    std::unique_ptr<AppDelegate> app;

    // What the target does when the paste keys arrive: read the clipboard
    // now, later, or never.
    std::optional<double> targetReadDelay = 0;
    std::vector<std::string> problems;

    VirtualDispatcher& clock() { return speech.dispatcher; }

    Soak() {
        speech.installModel();
        hardware.addDevice({.id = kMicrophone, .uid = "Mic", .name = "Microphone"});
        hardware.setDefaultInputDevice(kMicrophone);
        captureManager = AudioCaptureManager::create(
            {.dispatcher = clock(), .hardware = hardware, .authorization = microphone, .unifiedLog = unifiedLog,
             .bundleIdentifier = "org.example.Soak", .blockingPause = [](double) {}});
        capture = std::make_unique<AudioCaptureAdapter>(captureManager, hardware, clock().mainQueue());
        whisper = std::make_unique<WhisperService>(clock(), speech.location, engine, nullptr, unifiedLog);
        speechAdapter = std::make_unique<SpeechServiceAdapter>(*whisper, speech.location);
        postprocessing = std::make_unique<PostprocessingAdapter>(speech.preferences);
        cancelPhrases = std::make_unique<CancelPhrasesAdapter>(speech.preferences);
        textInjection = std::make_unique<TextInjectionService>(TextInjectionService::Dependencies{
            clock(), speech.center, speech.preferences, accessibility, deliveryWorkspace, pasteboard, poster,
            speech.temp.path() / "Logs"});
        delivery = std::make_unique<TextDeliveryAdapter>(*textInjection);
        app = std::make_unique<AppDelegate>(AppDelegateServices{
            clock(), speech.center, speech.preferences, tap, microphone, workspace, pasteboard, sounds, *capture,
            *speechAdapter, *postprocessing, *cancelPhrases, *delivery, overlay, alerts});

        auto& hotkey = app->hotkeyManager();
        hotkey.onKeyDown = [this] { app->beginDictation(); };
        hotkey.onKeyUp = [this] { app->endDictation(); };
        hotkey.onIgnored = [this] { app->handleIgnoredTap(); };
        hotkey.start();
        capture->setOnCaptureInterrupted([this] { app->handleCaptureInterrupted(); });
        delivery->setOnAccessibilityMissing([this] { app->showAccessibilityFallbackNotice(); });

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

        bool loaded = false;
        whisper->ensureLoaded([&loaded] { loaded = true; });
        captureManager->warmUp();
        for (int i = 0; i < 100 && !loaded; ++i) clock().advance(0.1);
        if (!loaded) problems.push_back("the speech model did not load");
    }

    std::string fieldText() { return field->value().value_or(""); }

    void press() { tap.flagsChanged(kRightOption, kAlternate); clock().advance(0); }
    void release() { tap.flagsChanged(kRightOption, 0); clock().advance(0); }
    void tapKey() { press(); clock().advance(0.05); release(); }

    // Speaks for `seconds`: 48 kHz frames in slices of 480, as a microphone
    // delivers them.
    void speak(double seconds) {
        static const std::vector<float> slice = [] {
            std::vector<float> v(480);
            for (std::size_t i = 0; i < v.size(); ++i) v[i] = 0.1f * static_cast<float>(i % 48) / 48.0f;
            return v;
        }();
        const int slices = static_cast<int>(seconds * 100);
        for (int i = 0; i < slices; ++i) {
            if (auto* unit = hardware.currentUnit()) unit->deliverMono(slice);
            clock().advance(0.01);
        }
    }

    std::vector<PasteboardItem> userClipboard(int cycle) {
        return {pasteboardItem({{"text/html", "<b>clip " + std::to_string(cycle) + "</b>"},
                                {"text/plain", "clip " + std::to_string(cycle)}})};
    }

    void check(bool ok, int cycle, Scenario scenario, const std::string& what) {
        if (!ok) problems.push_back("cycle " + std::to_string(cycle) + " (" + name(scenario) + "): " + what);
    }

    void run(int cycle, Scenario scenario) {
        // What the fakes record is cleared, so that only the application's
        // own memory can grow.
        calls.clear();
        speech.lines.clear();
        hardware.clearJournal();
        poster.posted.clear();
        overlay.levels.clear();
        field->setText("");
        pasteboard.contents = userClipboard(cycle);
        poster.failPosting = scenario == Scenario::keystrokeFails;
        targetReadDelay = scenario == Scenario::silentTarget ? std::nullopt
                          : scenario == Scenario::slowTarget || scenario == Scenario::copyDuringPaste
                              ? std::optional(1.5)
                              : std::optional(0.0);
        speech.store.setBool(keys::doubleTapLatchEnabled, scenario == Scenario::latched);
        const std::string said = "Dictation number " + std::to_string(cycle) + ".";
        const std::string delivered = said + " ";  // smart insertion's space after a sentence
        engine->setNextText(scenario == Scenario::cancelPhrase ? said + " Scratch that." : said);
        if (scenario == Scenario::microphoneFails) {
            hardware.device(kMicrophone)->startStatuses = {-1, -1, -1};
        }

        if (scenario == Scenario::latched) {
            tapKey();
            clock().advance(0.1);
            tapKey();  // latches
            speak(2);
            tapKey();  // ends
        } else {
            press();
            speak(1);
            release();
        }
        if (scenario == Scenario::copyDuringPaste) {
            // Once our text is on the clipboard, and before the slow target
            // reads it, the user copies something.
            for (int i = 0; i < 500 && pasteboard.string() != delivered; ++i) clock().advance(0.01);
            clock().advance(0.5);
            pasteboard.clearContents();
            pasteboard.setString("copied by the user");
        }
        clock().advance(5);  // past every timer of the dictation

        const auto& hotkey = app->hotkeyManager();
        check(app->appState() == AppState::idle, cycle, scenario, "controller not idle");
        check(!hotkey.recordingActive() && !hotkey.isLatched() && !hotkey.awaitingDoubleTap() && !hotkey.isKeyDown(),
              cycle, scenario, "hotkey manager not at rest");
        check(!captureManager->isCapturing(), cycle, scenario, "still capturing");

        switch (scenario) {
        case Scenario::hold:
        case Scenario::slowTarget:
        case Scenario::latched:
            check(fieldText() == delivered, cycle, scenario, "target holds \"" + fieldText() + "\"");
            check(pasteboard.contents == userClipboard(cycle), cycle, scenario, "clipboard not restored");
            break;
        case Scenario::silentTarget:
            check(pasteboard.contents == userClipboard(cycle), cycle, scenario, "clipboard not restored");
            break;
        case Scenario::copyDuringPaste:
            check(pasteboard.string() == "copied by the user", cycle, scenario, "the user's copy was overwritten");
            break;
        case Scenario::microphoneFails:
        case Scenario::cancelPhrase:
            check(fieldText().empty(), cycle, scenario, "something was delivered");
            check(pasteboard.contents == userClipboard(cycle), cycle, scenario, "clipboard changed");
            break;
        case Scenario::keystrokeFails:
            check(pasteboard.string() == delivered, cycle, scenario, "the text is not on the clipboard");
            break;
        }
        hardware.device(kMicrophone)->startStatuses.clear();
    }
};

}  // namespace
}  // namespace wordlark::testing

int main(int argc, char** argv) {
    using namespace wordlark::testing;
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 1000;
    Soak soak;  // captures the diagnostic lines of every dictation, so they are not printed
    std::mt19937 random(2026);
    std::uniform_int_distribution<int> pick(0, kScenarioCount - 1);
    std::map<Scenario, int> counts;

    // One dictation of each kind first, so that memory the first uses take
    // for good (pools, caches) is in the starting figure.
    for (int s = 0; s < kScenarioCount; ++s) soak.run(-1 - s, static_cast<Scenario>(s));
    const std::size_t residentAtStart = residentBytes();
    for (int cycle = 0; cycle < cycles; ++cycle) {
        auto scenario = static_cast<Scenario>(pick(random));
        ++counts[scenario];
        soak.run(cycle, scenario);
    }
    const std::size_t residentAtEnd = residentBytes();

    std::printf("dictation soak: %d cycles\n", cycles);
    for (const auto& [scenario, count] : counts) std::printf("  %-18s %d\n", name(scenario), count);
    std::printf("resident memory: %.1f MB at start, %.1f MB at end (%+.1f MB)\n", residentAtStart / 1e6,
                residentAtEnd / 1e6, (static_cast<double>(residentAtEnd) - static_cast<double>(residentAtStart)) / 1e6);
    std::printf("pending timers at the end: %zu\n", soak.clock().pendingCount());
    std::printf("cycles that went wrong: %zu\n", soak.problems.size());
    for (const auto& problem : soak.problems) std::printf("  %s\n", problem.c_str());
    return soak.problems.empty() ? 0 : 1;
}
