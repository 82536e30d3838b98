// Soak run of dictation: many dictations, one after another, through the real
// dictation controller, hotkey manager, capture manager (on a fake sound
// system), speech service (with a scripted engine), postprocessing and text
// delivery (on a fake pasteboard and a fake target field), all on the
// virtual clock. Each cycle is one of the ordinary ways a dictation goes
// (a hold, a latched recording, a slow or silent target, a copy made during
// the paste, a failed microphone start, a cancel phrase, a keystroke that
// cannot be posted, another key pressed during a hold) and is checked for its outcome and for a stuck state:
// the controller not back at rest, the hotkey manager still pressed or
// latched, the user's clipboard not back, the text not where it belongs.
//
// Prints the resident memory at the start and at the end, and every cycle
// that went wrong. Exit status 0 when no cycle went wrong.
//
//   dictation_soak [cycles]      (default 1000)

#include "DictationRig.h"
#include "speech/SpeechEngine.h"

#include <unistd.h>

#include <algorithm>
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

enum class Scenario {
    hold,              // hold the key while speaking; the target reads the paste at once
    slowTarget,        // the target reads the paste 1.5 s after the keystroke
    silentTarget,      // the target never reads: the text stays on the clipboard and the user is told
    copyDuringPaste,   // the user copies something before the restore: it stays
    latched,           // double tap, speak hands-free, tap to end
    microphoneFails,   // the capture cannot start; the next press must work
    cancelPhrase,      // the transcript ends in a cancel phrase: nothing delivered
    keystrokeFails,    // the paste keys cannot be posted: the text stays on the clipboard
    keyDuringHold,     // a Shift and a letter 1.5 s into the hold: ignored, the text arrives
};
constexpr int kScenarioCount = 9;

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
    case Scenario::keyDuringHold: return "key during hold";
    }
    return "?";
}

constexpr AudioDeviceID kMicrophone = DictationRig::kMicrophone;

struct Soak : DictationRig {
    std::shared_ptr<ScriptedEngine> engine;
    std::vector<std::string> problems;

    explicit Soak(std::shared_ptr<ScriptedEngine> scripted = std::make_shared<ScriptedEngine>())
        : DictationRig(scripted), engine(std::move(scripted)) {
        if (!loaded) problems.push_back("the speech model did not load");
    }

    // Speaks for `seconds`: a quiet sawtooth.
    void speak(double seconds) {
        static const std::vector<float> second = [] {
            std::vector<float> v(48000);
            for (std::size_t i = 0; i < v.size(); ++i) v[i] = 0.1f * static_cast<float>(i % 48) / 48.0f;
            return v;
        }();
        for (int i = 0; i < static_cast<int>(seconds); ++i) DictationRig::speak(second);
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
        } else if (scenario == Scenario::keyDuringHold) {
            press();
            speak(1);
            clock().advance(0.5);
            tap.flagsChanged(56, eventflags::alternate | eventflags::shift);  // Left Shift
            tap.keyDown(keycodes::otherKey);
            tap.keyUp(keycodes::otherKey);
            tap.flagsChanged(56, eventflags::alternate);
            clock().advance(0);
            speak(1);
            release();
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
        case Scenario::keyDuringHold:
            check(fieldText() == delivered, cycle, scenario, "target holds \"" + fieldText() + "\"");
            check(pasteboard.contents == userClipboard(cycle), cycle, scenario, "clipboard not restored");
            break;
        case Scenario::silentTarget:
            // Nothing fetched the paste: restoring would lose the words, so
            // they stay on the clipboard for the user, who is told so.
            check(fieldText().empty(), cycle, scenario, "target holds \"" + fieldText() + "\"");
            check(pasteboard.string() == delivered, cycle, scenario, "the text is not on the clipboard");
            check(std::count(calls.begin(), calls.end(), "overlay.accessibility") == 1, cycle, scenario,
                  "the user was not told the text is on the clipboard");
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
