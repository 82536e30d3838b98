// The control interface's commands against the whole dictation controller:
// every command in every state must do exactly what the push-to-talk key
// (and Esc) do there. Each row runs twice, once with commands and once with
// the key on a scripted keyboard, and both runs must leave the same trace.

#include "app/DictationController.h"
#include "app/ControlInterface.h"

#include "app/DictationFakes.h"
#include "dispatch/NotificationCenter.h"
#include "preferences/MemoryDefaultsStore.h"
#include "preferences/Preferences.h"
#include "support/FakeEventTap.h"
#include "support/VirtualDispatcher.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace wordlark {
namespace {

using dictation::CaptureStartResult;
using dictation::Samples;
using testing::FakeEventTap;
using testing::VirtualDispatcher;
using namespace testing::app;

struct Fixture {
    Calls calls;
    VirtualDispatcher dispatcher;
    NotificationCenter center;
    MemoryDefaultsStore store{center};
    Preferences preferences{store};
    FakeEventTap* keyboard = nullptr;  // owned by `control`
    std::unique_ptr<ControlInterface> control;
    FakeMediaAuthorization microphone{calls};
    FakeWorkspace workspace{calls};
    FakePasteboard pasteboard{calls};
    FakeSoundPlayer sounds{calls};
    FakeAudioCapture capture{calls};
    FakeSpeechService whisper{calls};
    FakePostprocessing postprocessing{calls};
    FakeCancelPhrases cancelPhrases;
    FakeTextDelivery textInjection{calls};
    FakeRecordingIndicator overlay{calls};
    FakeAlertPresenter alerts{calls};
    std::unique_ptr<DictationController> app;

    explicit Fixture(bool withKeyboard = true) {
        auto tap = std::make_unique<FakeEventTap>();
        keyboard = tap.get();
        control = std::make_unique<ControlInterface>(withKeyboard ? std::move(tap) : nullptr,
                                                     [this] { return preferences.hotkeyOption(); });
        if (!withKeyboard) keyboard = nullptr;
        app = std::make_unique<DictationController>(AppServices{
            dispatcher, center, preferences, *control, microphone, workspace, pasteboard, sounds, capture, whisper,
            postprocessing, cancelPhrases, textInjection, overlay, alerts});
        auto& hotkey = app->hotkeyManager();
        hotkey.onKeyDown = [this] { app->beginDictation(); };
        hotkey.onKeyUp = [this] { app->endDictation(); };
        hotkey.onIgnored = [this] { app->handleIgnoredTap(); };
        app->onStatusDisplayUpdate = [this](AppState s) { calls.push_back("status " + std::string(name(s))); };
    }

    // One step of a script; commands and keys as the row's run uses them.
    void step(const std::string& what) {
        const HotkeyOption option = preferences.hotkeyOption();
        auto keyEvent = [&](bool down) {
            if (isModifier(option)) keyboard->flagsChanged(keyCode(option), down ? modifierFlag(option) : 0);
            else down ? keyboard->keyDown(keyCode(option)) : keyboard->keyUp(keyCode(option));
        };
        if (what == "start") outcomes.push_back(control->startDictation());
        else if (what == "stop") outcomes.push_back(control->stopDictation());
        else if (what == "toggle") outcomes.push_back(control->toggleDictation());
        else if (what == "cancel") outcomes.push_back(control->cancelDictation());
        else if (what == "press") keyEvent(true);
        else if (what == "release") keyEvent(false);
        else if (what == "esc") {
            keyboard->keyDown(keycodes::escape);
            keyboard->keyUp(keycodes::escape);
        } else if (what == "started") {
            if (capture.startCompletion) capture.finishStart(CaptureStartResult::started);
            else calls.push_back("(no capture start to answer)");
        } else if (what == "stopped") {
            if (capture.stopCompletion) capture.finishStop(Samples(32000, 0.1f));
            else calls.push_back("(no capture stop to answer)");
        } else if (what == "answered") {
            if (whisper.completion) whisper.answer(std::string("hello there"));
            else calls.push_back("(no transcription to answer)");
        } else {
            ADD_FAILURE() << "unknown step " << what;
        }
        dispatcher.advance(0.05);
    }

    std::vector<ControlInterface::Outcome> outcomes;
};

using Script = std::vector<std::string>;
Script operator+(Script a, const Script& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ControlInterface, EveryCommandInEveryStateDoesWhatTheKeyDoes) {
    // How each state is reached, by command and by key.
    const Script idleByCommand{}, idleByKey{};
    const Script listeningByCommand{"start", "started"}, listeningByKey{"press", "started"};
    const Script transcribingByCommand{"start", "started", "stop"}, transcribingByKey{"press", "started", "release"};
    struct Row {
        const char* name;
        Script commands;
        Script keys;
        AppState expected;
        const char* hotkey = "rightOption";
        int gracePeriodMs = 0;
        bool latch = false;
    };
    const Row rows[] = {
        {"idle: start", idleByCommand + Script{"start"}, idleByKey + Script{"press"}, AppState::listening},
        {"idle: stop does nothing", idleByCommand + Script{"stop"}, idleByKey, AppState::idle},
        {"idle: toggle starts", idleByCommand + Script{"toggle"}, idleByKey + Script{"press"}, AppState::listening},
        {"idle: cancel is Esc", idleByCommand + Script{"cancel"}, idleByKey + Script{"esc"}, AppState::idle},
        {"listening: start again does nothing", listeningByCommand + Script{"start"}, listeningByKey,
         AppState::listening},
        {"listening: stop", listeningByCommand + Script{"stop", "stopped", "answered"},
         listeningByKey + Script{"release", "stopped", "answered"}, AppState::idle},
        {"listening: toggle stops", listeningByCommand + Script{"toggle", "stopped"},
         listeningByKey + Script{"release", "stopped"}, AppState::transcribing},
        {"listening: cancel drops the dictation", listeningByCommand + Script{"cancel"},
         listeningByKey + Script{"esc", "release"}, AppState::idle},
        {"transcribing: start", transcribingByCommand + Script{"start"}, transcribingByKey + Script{"press"},
         AppState::transcribing},
        {"transcribing: stop does nothing", transcribingByCommand + Script{"stop", "stopped"},
         transcribingByKey + Script{"stopped"}, AppState::transcribing},
        {"transcribing: toggle", transcribingByCommand + Script{"toggle"}, transcribingByKey + Script{"press"},
         AppState::transcribing},
        {"transcribing: cancel is Esc, which waits for the text", transcribingByCommand + Script{"cancel", "stopped", "answered"},
         transcribingByKey + Script{"esc", "stopped", "answered"}, AppState::idle},
        {"a function key", {"start", "started", "stop"}, {"press", "started", "release"}, AppState::transcribing, "f5"},
        {"a stop within the grace period is a tap that starts nothing", {"start", "stop"}, {"press", "release"},
         AppState::idle, "rightOption", 300},
        {"two quick toggles latch a hands-free dictation", {"toggle", "toggle", "toggle", "started"},
         {"press", "release", "press", "started"}, AppState::listening, "leftCommand", 200, true},
    };
    for (const auto& row : rows) {
        std::vector<Calls> traces;
        std::vector<AppState> states;
        for (const Script* script : {&row.commands, &row.keys}) {
            Fixture f;
            f.store.setString(keys::hotkeyOption, row.hotkey);
            f.store.setDouble(keys::hotkeyGracePeriod, row.gracePeriodMs);
            f.store.setBool(keys::doubleTapLatchEnabled, row.latch);
            f.app->hotkeyManager().start();
            for (const auto& step : *script) f.step(step);
            f.dispatcher.advance(1.0);
            traces.push_back(f.calls);
            states.push_back(f.app->appState());
        }
        EXPECT_EQ(traces[0], traces[1]) << row.name;
        EXPECT_EQ(states[0], row.expected) << row.name;
        EXPECT_EQ(states[1], row.expected) << row.name;
    }
}

TEST(ControlInterface, AnswersWhyACommandDidNothing) {
    using O = ControlInterface::Outcome;
    Fixture f;
    EXPECT_EQ(f.control->startDictation(), O::notListening) << "before the hotkey manager starts";
    f.app->hotkeyManager().start();
    EXPECT_EQ(f.control->stopDictation(), O::alreadyInThatState);
    EXPECT_EQ(f.control->startDictation(), O::sent);
    EXPECT_EQ(f.control->startDictation(), O::alreadyInThatState);
    EXPECT_TRUE(f.control->isKeyDown());
    // Restarting the listener (a new hotkey chosen) forgets the held key.
    f.app->hotkeyManager().stop();
    EXPECT_FALSE(f.control->isKeyDown());
    EXPECT_EQ(f.control->cancelDictation(), O::notListening);
}

TEST(ControlInterface, WithoutAKeyboardTheCommandsAreTheKeySource) {
    Fixture f(false);
    EXPECT_TRUE(f.control->hasListenAccess());
    f.app->hotkeyManager().start();
    EXPECT_TRUE(f.app->hotkeyManager().hasTap());
    f.step("start");
    f.step("started");
    EXPECT_EQ(f.app->appState(), AppState::listening);
    EXPECT_EQ(f.control->modifierFlags(), eventflags::alternate) << "the held key shows in the flags";
    f.step("cancel");
    EXPECT_EQ(f.app->appState(), AppState::idle);
    EXPECT_EQ(f.control->modifierFlags(), 0u);
}

TEST(ControlInterface, ListenAccessIsTheKeyboardsWhenThereIsOne) {
    Fixture f;
    f.keyboard->allowStart = false;
    EXPECT_FALSE(f.control->hasListenAccess());
    f.app->hotkeyManager().start();
    EXPECT_FALSE(f.app->hotkeyManager().hasTap());
    EXPECT_EQ(f.control->startDictation(), ControlInterface::Outcome::notListening);
}

}  // namespace
}  // namespace wordlark
