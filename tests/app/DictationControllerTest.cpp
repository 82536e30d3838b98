/*
 * Drives the dictation controller through its states with faked collaborators and a clock that
 * moves when a test advances it. Key events enter through the fake tap, pass the hotkey manager
 * and reach the controller, while the tests answer capture starts, capture stops and
 * transcriptions by hand, so a test can stop between any two steps. The fakes, the status callback
 * and the notification observers write into one shared list, which makes the order across
 * collaborators testable. A table covers the single transitions: reach a state, empty the list,
 * fire one event, compare state and list. Separate tests cover behaviour over time, the stored
 * language and answers that outlive the controller.
 */
#include "app/DictationController.h"

#include "app/DictationFakes.h"
#include "dispatch/NotificationCenter.h"
#include "preferences/MemoryDefaultsStore.h"
#include "preferences/Preferences.h"
#include "support/Capture.h"
#include "support/FakeEventTap.h"
#include "support/VirtualDispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace wordlark {
namespace {

using dictation::CaptureStartResult;
using dictation::Samples;
using testing::FakeEventTap;
using testing::LogCapture;
using testing::VirtualDispatcher;
using namespace testing::app;

// The rows for denied and restricted access expect exactly this text after "open ".
const std::string kMicrophonePane = "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone";

// The controller with every collaborator faked and the hotkey wired as at
// start-up: Right Option, grace 0, latch off.
struct Fixture {
    // Declared first because the fakes write into it: members are built in this order and
    // destroyed in reverse, so the list outlives its writers.
    Calls calls;
    VirtualDispatcher dispatcher;
    NotificationCenter center;
    MemoryDefaultsStore store{center};
    Preferences preferences{store};
    FakeEventTap tap;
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
    // Held by pointer so that a test can replace the controller or destroy it early. It comes
    // after the collaborators, so it is destroyed before them.
    std::unique_ptr<DictationController> app;
    std::vector<NotificationCenter::TokenPtr> observers;

    Fixture() {
        app = std::make_unique<DictationController>(AppServices{
            dispatcher, center, preferences, tap, microphone, workspace, pasteboard, sounds, capture, whisper,
            postprocessing, cancelPhrases, textInjection, overlay, alerts});
        auto& hotkey = app->hotkeyManager();
        // The handlers look up app when they run, but they are set on the hotkey manager of this
        // first controller. A controller put in its place later has a manager without them.
        hotkey.onKeyDown = [this] { app->beginDictation(); };
        hotkey.onKeyUp = [this] { app->endDictation(); };
        hotkey.onIgnored = [this] { app->handleIgnoredTap(); };
        // Started after the handlers are in place, so no key event can meet an unset one.
        hotkey.start();
        capture.setOnCaptureInterrupted([this] { app->handleCaptureInterrupted(); });
        // State changes go into the same list as the calls, so a row also pins where among them
        // the change is announced.
        app->onStatusDisplayUpdate = [this](AppState s) { calls.push_back("status " + std::string(name(s))); };
        for (const char* n : {notifications::didTranscribe, notifications::microphoneGranted}) {
            observers.push_back(center.addObserver(n, nullptr, [this](const Notification& note) {
                std::string line = "notify " + note.name;
                auto text = note.userInfo.find("text");
                // The text is optional: a microphone grant gives just its name, while an empty
                // transcript still adds the space, as in "notify wordlarkDidTranscribe ".
                if (text != note.userInfo.end()) line += " " + *text->second.asString();
                calls.push_back(line);
            }));
        }
    }
    ~Fixture() {
        // The observers capture this fixture, so they are taken off the center before its members
        // go away.
        for (auto& token : observers) center.removeObserver(token);
    }

    void pressKey() {
        // A modifier key reports a change of flags instead of a key-down: the alternate flag set
        // is the press, no flags is the release.
        tap.flagsChanged(61, eventflags::alternate);
        // Runs the work that is due now without moving the clock, so the press has reached the
        // controller when this returns.
        dispatcher.advance(0);
    }
    void releaseKey() {
        tap.flagsChanged(61, 0);
        dispatcher.advance(0);
    }
};

// In the order a dictation passes through them. Every state after idle is reached from the one
// before it by one more step.
enum class Given {
    idle,
    starting,        // key down, capture start not answered yet
    listening,       // capture started
    transcribing,    // key up, capture stop not answered yet
    awaitingResult,  // samples handed to the speech service
};

// Walks the steps from idle and returns at the wanted state, so a later state has really been
// through the earlier ones. recorded matters just for awaitingResult, since in the other states no
// samples have been handed over yet.
void arrange(Fixture& f, Given given, std::size_t recorded) {
    if (given == Given::idle) return;
    f.pressKey();
    if (given == Given::starting) return;
    f.capture.finishStart(CaptureStartResult::started);
    if (given == Given::listening) return;
    f.releaseKey();
    if (given == Given::transcribing) return;
    f.capture.finishStop(Samples(recorded, 0.1f));
}

Result<std::string, WhisperError> failure(WhisperError error) {
    return fail(std::move(error));
}

// One transition: setup, then the walk to given, then when, then the comparison of state and
// calls, then check. The expected calls are those made after given was reached.
struct Row {
    const char* name;
    Given given;
    std::function<void(Fixture&)> when;
    AppState expectedState;
    std::vector<std::string> expectedCalls;
    // For what the call list cannot show, such as stored statistics or the hotkey at rest. Null
    // skips it.
    std::function<void(Fixture&)> check = nullptr;
    std::function<void(Fixture&)> setup = nullptr;  // before the given state is reached
    // 32000 samples for 2 s means 16000 a second, the rate behind the durations expected in the
    // rows.
    std::size_t recorded = 32000;                    // samples of the recording (2 s)
};

// A press that the controller refuses must leave the hotkey manager at rest,
// so that no later key-up arrives for it.
void hotkeyWasReset(Fixture& f) {
    EXPECT_FALSE(f.app->hotkeyManager().recordingActive());
    EXPECT_FALSE(f.app->hotkeyManager().isKeyDown());
}

// Looks for the stored objects themselves, so even a written 0 would fail.
void statisticsUntouched(Fixture& f) {
    EXPECT_FALSE(f.store.objectForKey(keys::totalTranscriptionCount));
    EXPECT_FALSE(f.store.objectForKey(keys::totalSecondsTranscribed));
}

// Builds a check for the two totals. The seconds are the recording less the 0.3 s that capture
// runs on after key up: 32000 samples are 2 s and count as 1.7.
std::function<void(Fixture&)> counted(std::int64_t count, double seconds) {
    return [count, seconds](Fixture& f) {
        EXPECT_EQ(f.preferences.totalTranscriptionCount(), count);
        EXPECT_DOUBLE_EQ(f.preferences.totalSecondsTranscribed(), seconds);
    };
}

// What a normal delivery does, in order: the overlay is hidden before the text is inserted, and
// idle is announced last.
const std::vector<std::string> kDelivered = {"rules", "notify wordlarkDidTranscribe Hello world.", "sound stop",
                                             "overlay.hide", "adjust Hello world.", "insert Hello world.",
                                             "status idle"};

// The lists are compared whole, so an empty one says that nothing at all was called, and an
// unexpected extra call fails the row.
const Row kRows[] = {
    // idle
    {"idle: key down, model ready, microphone authorised -> listening", Given::idle,
     [](Fixture& f) { f.pressKey(); }, AppState::listening, {"overlay.show", "capture.start", "status listening"}},
    {"idle: key down while the model loads -> nothing, hotkey reset", Given::idle,
     [](Fixture& f) {
         // Changed right before the press: readiness is asked for at key down, and a refusal shows
         // nothing.
         f.whisper.ready = false;
         f.pressKey();
     },
     AppState::idle, {}, hotkeyWasReset},
    {"idle: key down, microphone denied -> error and the privacy page", Given::idle,
     [](Fixture& f) {
         f.microphone.status = AuthorizationStatus::denied;
         f.pressKey();
     },
     AppState::idle, {"overlay.error Microphone access denied", "open " + kMicrophonePane}, hotkeyWasReset},
    {"idle: key down, microphone restricted -> same as denied", Given::idle,
     [](Fixture& f) {
         f.microphone.status = AuthorizationStatus::restricted;
         f.pressKey();
     },
     AppState::idle, {"overlay.error Microphone access denied", "open " + kMicrophonePane}, hotkeyWasReset},
    {"idle: key down, sound server unreachable -> says so and what to check, no privacy page", Given::idle,
     [](Fixture& f) {
         // Permission is not the problem here, so the message differs from the denied one and no
         // settings page is opened.
         f.microphone.status = AuthorizationStatus::soundServerUnreachable;
         f.pressKey();
     },
     AppState::idle, {"overlay.error Sound server unreachable: is PulseAudio or PipeWire running?"}, hotkeyWasReset},
    {"idle: key down, microphone not decided -> request; a grant is announced, nothing records", Given::idle,
     [](Fixture& f) {
         // The answer comes after the press has been given up. The grant is announced, but
         // recording needs a new press, so the state stays idle and no capture starts.
         f.microphone.status = AuthorizationStatus::notDetermined;
         f.pressKey();
         f.microphone.answer(true);
         f.dispatcher.advance(0);
     },
     AppState::idle, {"mic.request", "notify wordlarkMicrophoneGranted"}, hotkeyWasReset},
    {"idle: key up changes nothing", Given::idle, [](Fixture& f) { f.app->endDictation(); }, AppState::idle, {}},
    {"idle: Esc changes nothing and is passed on", Given::idle,
     [](Fixture& f) {
         // Esc has two ways in: the tap for keys typed in other applications and the direct call
         // for the program's own windows. The false result lets the window have the key.
         f.tap.keyDown(keycodes::escape);
         EXPECT_FALSE(f.app->handleLocalKeyDown(keycodes::escape));
     },
     AppState::idle, {}},
    {"idle: accessibility fallback notice", Given::idle, [](Fixture& f) { f.app->showAccessibilityFallbackNotice(); },
     AppState::idle, {"overlay.accessibility"}},

    // capture start answers
    {"starting: capture started -> start sound", Given::starting,
     [](Fixture& f) { f.capture.finishStart(CaptureStartResult::started); }, AppState::listening, {"sound start"}},
    {"starting: started on the fallback device -> start sound and a log line", Given::starting,
     [](Fixture& f) {
         // The log is captured just for the answer, so the comparison sees no line from the walk
         // to this state.
         LogCapture log;
         f.capture.finishStart(CaptureStartResult::startedWithFallback);
         EXPECT_EQ(log.lines(), std::vector<std::string>{"Recording with fallback microphone"});
     },
     AppState::listening, {"sound start"}},
    {"starting: sounds turned off -> silence", Given::starting,
     [](Fixture& f) {
         // Turned off after the press and still obeyed, so the setting is read when the capture
         // answers.
         f.store.setBool(keys::soundsEnabled, false);
         f.capture.finishStart(CaptureStartResult::started);
     },
     AppState::listening, {}},
    {"starting: capture start failed -> idle with \"Microphone unavailable\"", Given::starting,
     [](Fixture& f) { f.capture.finishStart(CaptureStartResult::failed); }, AppState::idle,
     {"overlay.error Microphone unavailable", "status idle"}, hotkeyWasReset},
    {"starting: capture start failed with no microphone listed -> says what to do", Given::starting,
     [](Fixture& f) {
         // The hook is set after the press and consulted when the start fails. A true answer
         // replaces the general "Microphone unavailable" with advice.
         f.app->noMicrophoneFound = [] { return true; };
         f.capture.finishStart(CaptureStartResult::failed);
     },
     AppState::idle, {"overlay.error No microphone: connect one, or check the sound settings", "status idle"},
     hotkeyWasReset},

    // listening
    {"listening: key up -> transcribing, capture stops after 0.3 s", Given::listening,
     [](Fixture& f) { f.releaseKey(); }, AppState::transcribing,
     {"overlay.transcribing", "capture.stop 0.3", "status transcribing"}},
    {"listening: key up while the model is not ready -> no transcribing display", Given::listening,
     [](Fixture& f) {
         // The recording is still stopped and kept. Just the display is left out, as the model
         // cannot transcribe yet.
         f.whisper.ready = false;
         f.releaseKey();
     },
     AppState::transcribing, {"capture.stop 0.3", "status transcribing"}},
    {"listening: Esc in another application -> dropped, hotkey reset", Given::listening,
     [](Fixture& f) {
         // A key from the tap takes effect once the dispatcher runs, unlike the direct call in the
         // next row. The stop delay is 0.0 because a dropped recording needs no tail.
         f.tap.keyDown(keycodes::escape);
         f.dispatcher.advance(0);
     },
     AppState::idle, {"capture.stop 0.0", "overlay.hide", "status idle"}, hotkeyWasReset},
    {"listening: Esc in our own window -> dropped and swallowed", Given::listening,
     [](Fixture& f) { EXPECT_TRUE(f.app->handleLocalKeyDown(keycodes::escape)); }, AppState::idle,
     {"capture.stop 0.0", "overlay.hide", "status idle"}, hotkeyWasReset},
    {"listening: other keys in our own window go on", Given::listening,
     [](Fixture& f) { EXPECT_FALSE(f.app->handleLocalKeyDown(96)); }, AppState::listening, {}},
    {"listening: another key joins the held hotkey -> a chord, dropped without sound or text", Given::listening,
     [](Fixture& f) {
         f.tap.keyDown(keycodes::otherKey);
         f.dispatcher.advance(0);
         // The release follows a dictation that is already dropped. It adds nothing to the list,
         // so there is no second stop and no transcription.
         f.releaseKey();
     },
     AppState::idle, {"capture.stop 0.0", "overlay.hide", "status idle"}, hotkeyWasReset},
    {"listening: another key 2.5 s in after sound was heard -> ignored; the release transcribes", Given::listening,
     [](Fixture& f) {
         // The level timer runs during these 2.5 s and finds sound, so the other key no longer
         // counts as part of a chord.
         f.dispatcher.advance(2.5);
         f.tap.keyDown(keycodes::otherKey);
         f.dispatcher.advance(0);
         f.releaseKey();
     },
     AppState::transcribing, {"overlay.transcribing", "capture.stop 0.3", "status transcribing"}},
    {"listening: another key 2.5 s in while the microphone stayed silent -> a chord, dropped", Given::listening,
     [](Fixture& f) {
         // The one difference from the row above: at level 0 no speech is at stake, and the same
         // key at the same time drops the recording.
         f.capture.level = 0;
         f.dispatcher.advance(2.5);
         f.tap.keyDown(keycodes::otherKey);
         f.dispatcher.advance(0);
         f.releaseKey();
     },
     AppState::idle, {"capture.stop 0.0", "overlay.hide", "status idle"}, hotkeyWasReset},
    {"listening: ignored tap -> dropped", Given::listening, [](Fixture& f) { f.app->handleIgnoredTap(); },
     AppState::idle, {"capture.stop 0.0", "overlay.hide", "status idle"}, hotkeyWasReset},
    {"listening: capture interrupted with samples -> transcribed at once", Given::listening,
     [](Fixture& f) {
         // With the device gone there is no tail to wait for, so the delay is 0.0, and the samples
         // gathered so far go to the speech service.
         f.capture.onInterrupted();
         f.dispatcher.advance(0);
         f.capture.finishStop(Samples(16000));
     },
     AppState::transcribing, {"capture.stop 0.0", "status transcribing", "transcribe 16000 en"}},
    {"listening: capture interrupted with nothing recorded -> \"Microphone disconnected\"", Given::listening,
     [](Fixture& f) {
         f.capture.onInterrupted();
         f.dispatcher.advance(0);
         // The same empty ending after a key up just hides the overlay. After an interruption the
         // user is told why there is no text.
         f.capture.finishStop(Samples{});
     },
     AppState::idle,
     {"capture.stop 0.0", "status transcribing", "overlay.error Microphone disconnected", "status idle"}},

    // transcribing
    {"transcribing: key down -> refused, hotkey reset", Given::transcribing, [](Fixture& f) { f.pressKey(); },
     AppState::transcribing, {}, hotkeyWasReset},
    {"transcribing: key up changes nothing", Given::transcribing, [](Fixture& f) { f.app->endDictation(); },
     AppState::transcribing, {}},
    {"transcribing: Esc does nothing", Given::transcribing,
     [](Fixture& f) {
         // Tries the tap, the window and the cancel call in one row. Once capture is stopping,
         // none of them can drop the dictation.
         f.tap.keyDown(keycodes::escape);
         f.dispatcher.advance(0);
         EXPECT_FALSE(f.app->handleLocalKeyDown(keycodes::escape));
         f.app->cancelDictation();
     },
     AppState::transcribing, {}},
    {"transcribing: capture interruption changes nothing", Given::transcribing,
     [](Fixture& f) { f.capture.onInterrupted(); }, AppState::transcribing, {}},
    {"transcribing: no samples -> idle, overlay hidden", Given::transcribing,
     [](Fixture& f) {
         LogCapture log;
         // No samples is an ordinary end, for instance after a very short press: a log line, but
         // no error on screen.
         f.capture.finishStop(std::nullopt);
         EXPECT_EQ(log.lines(), std::vector<std::string>{"No audio captured (too short or error)"});
     },
     AppState::idle, {"overlay.hide", "status idle"}},
    {"transcribing: samples -> transcribed with the selected language", Given::transcribing,
     [](Fixture& f) { f.capture.finishStop(Samples(32000)); }, AppState::transcribing, {"transcribe 32000 en"}},
    {"transcribing: automatic language detection passes none", Given::transcribing,
     [](Fixture& f) {
         // Without a language the fake logs "auto" in its place.
         f.app->setSelectedLanguageCode(std::nullopt);
         f.capture.finishStop(Samples(32000));
     },
     AppState::transcribing, {"transcribe 32000 auto"}},
    {"transcribing: model not ready -> waits, then uses the language selected when it is ready",
     Given::transcribing,
     [](Fixture& f) {
         // The samples wait while the model loads. The language is taken when the wait ends, so
         // "fr", chosen in between, wins over the "en" of the recording's start.
         f.whisper.ready = false;
         f.capture.finishStop(Samples(32000));
         f.app->setSelectedLanguageCode("fr");
         f.whisper.becomeReady();
     },
     AppState::transcribing, {"overlay.modelLoading", "transcribe 32000 fr"}},

    // results
    {"result: text delivered by insertion", Given::awaitingResult, [](Fixture& f) { f.whisper.answer("hello world"); },
     AppState::idle, kDelivered,
     [](Fixture& f) {
         // 32000 samples are 2 s, less the 0.3 s tail.
         counted(1, 1.7)(f);
         EXPECT_EQ(f.app->lastTranscription(), "Hello world.");
     }},
    {"result: clipboard output mode", Given::awaitingResult, [](Fixture& f) { f.whisper.answer("hello world"); },
     AppState::idle,
     {"rules", "notify wordlarkDidTranscribe Hello world.", "sound stop", "pasteboard.clear",
      "pasteboard Hello world.", "overlay.copied", "status idle"},
     nullptr, [](Fixture& f) { f.store.setString(keys::outputMode, "clipboard"); }},
    {"result: clipboard output mode, the desktop refuses the clipboard -> said so, the text kept for the menu",
     Given::awaitingResult, [](Fixture& f) { f.whisper.answer("hello world"); }, AppState::idle,
     {"rules", "notify wordlarkDidTranscribe Hello world.", "sound stop", "pasteboard refused Hello world.",
      "overlay.error The desktop didn’t let Wordlark use the clipboard. Use “Copy Last Transcription” in the menu.",
      "status idle"},
     [](Fixture& f) { EXPECT_EQ(f.app->lastTranscription(), "Hello world."); },
     [](Fixture& f) {
         f.store.setString(keys::outputMode, "clipboard");
         // The fake then logs "pasteboard refused" in place of the clear and the write.
         f.pasteboard.refusesText = true;
     }},
    {"result: an unknown output mode inserts", Given::awaitingResult,
     [](Fixture& f) { f.whisper.answer("hello world"); }, AppState::idle, kDelivered, nullptr,
     [](Fixture& f) { f.store.setString(keys::outputMode, "typewriter"); }},
    {"result: cancel phrase -> discarded: no sound, statistics, last text or clipboard", Given::awaitingResult,
     [](Fixture& f) { f.whisper.answer("send the report scratch that"); }, AppState::idle,
     {"overlay.hide", "status idle"},
     [](Fixture& f) {
         // The clipboard mode and the earlier text from setup give these checks their force: a
         // delivery would have filled the one and replaced the other.
         statisticsUntouched(f);
         EXPECT_EQ(f.app->lastTranscription(), "earlier");
         EXPECT_EQ(f.pasteboard.string(), std::nullopt);
     },
     [](Fixture& f) {
         f.store.setString(keys::outputMode, "clipboard");
         f.app->setLastTranscription("earlier");
     }},
    {"result: cancel phrases turned off -> delivered as said", Given::awaitingResult,
     [](Fixture& f) { f.whisper.answer("scratch that"); }, AppState::idle,
     {"rules", "notify wordlarkDidTranscribe Scratch that.", "sound stop", "overlay.hide",
      "adjust Scratch that.", "insert Scratch that.", "status idle"},
     nullptr, [](Fixture& f) { f.store.setBool(keys::cancelWordEnabled, false); }},
    {"result: annotation filter on, postprocessing off", Given::awaitingResult,
     [](Fixture& f) { f.whisper.answer("[music] hello"); }, AppState::idle,
     {"filter", "notify wordlarkDidTranscribe hello", "sound stop", "overlay.hide", "adjust hello", "insert hello",
      "status idle"},
     nullptr,
     [](Fixture& f) {
         // With postprocessing off the log shows "filter" in place of "rules", and "hello" keeps
         // its small letter and gets no full stop.
         f.store.setBool(keys::filterWhisperAnnotations, true);
         f.store.setBool(keys::postprocessingEnabled, false);
     }},
    {"result: Caps Lock upper-cases the postprocessed text", Given::awaitingResult,
     [](Fixture& f) {
         // Set after the recording ended and still applied, so Caps Lock is read when the result
         // arrives. One letter can become two: "straße" turns into "STRASSE".
         f.tap.flags = eventflags::alphaShift;
         f.whisper.answer("hello straße");
     },
     AppState::idle,
     {"rules", "notify wordlarkDidTranscribe HELLO STRASSE.", "sound stop", "overlay.hide",
      "adjust HELLO STRASSE.", "insert HELLO STRASSE.", "status idle"}},
    {"result: an empty transcript is still counted and delivered; the last text stays", Given::awaitingResult,
     [](Fixture& f) { f.whisper.answer(""); }, AppState::idle,
     {"rules", "notify wordlarkDidTranscribe ", "sound stop", "overlay.hide", "adjust ", "insert ", "status idle"},
     [](Fixture& f) {
         // Setup stored 5 transcriptions and 10 s, so one more of 1.7 s makes 6 and 11.7.
         counted(6, 11.7)(f);
         EXPECT_EQ(f.app->lastTranscription(), "earlier");
     },
     [](Fixture& f) {
         f.preferences.setTotalTranscriptionCount(5);
         f.preferences.setTotalSecondsTranscribed(10.0);
         f.app->setLastTranscription("earlier");
     }},
    {"result: a 0.2 s recording counts 0 s", Given::awaitingResult, [](Fixture& f) { f.whisper.answer("hello world"); },
     AppState::idle, kDelivered, counted(1, 0.0), nullptr, 3200},
    {"result: no speech -> notice", Given::awaitingResult,
     [](Fixture& f) { f.whisper.answer(failure(WhisperError::noSpeechDetected())); },
     AppState::idle, {"overlay.noSpeech", "status idle"}, statisticsUntouched},
    {"result: engine error -> overlay hidden and an alert with the error's text", Given::awaitingResult,
     [](Fixture& f) {
         f.whisper.answer(failure(WhisperError::transcriptionFailed("boom")));
         // The style is not part of the logged alert line, so it is checked by itself.
         EXPECT_EQ(f.alerts.lastStyle, dictation::AlertStyle::warning);
     },
     AppState::idle, {"overlay.hide", "alert Transcription Error | Transcription failed: boom [OK]", "status idle"},
     statisticsUntouched},
    {"result: not ready -> alert", Given::awaitingResult,
     [](Fixture& f) {
         f.whisper.answer(failure(WhisperError::notReady()));
     },
     AppState::idle,
     {"overlay.hide",
      "alert Transcription Error | Whisper model is still loading. Please try again in a moment. [OK]",
      "status idle"}},
};

// A failure names its row through the trace, and a fresh fixture per row keeps settings and counts
// from leaking into the next.
TEST(DictationController, FollowsTheStateTable) {
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        // Before the walk, so that preferences and an earlier text are in place when the dictation
        // begins.
        if (row.setup) row.setup(f);
        arrange(f, row.given, row.recorded);
        // Finishes work left over from the walk before the list is emptied. Otherwise it would be
        // logged as an effect of the event under test.
        f.dispatcher.advance(0);
        f.calls.clear();

        row.when(f);
        f.dispatcher.advance(0);

        EXPECT_EQ(f.app->appState(), row.expectedState);
        EXPECT_EQ(f.calls, row.expectedCalls);
        // The level timer and the Esc monitors exist exactly while listening.
        const bool listening = row.expectedState == AppState::listening;
        // Checked for every row, since a timer or a monitor left behind after listening would go
        // on working in idle.
        EXPECT_EQ(f.app->hasAudioLevelTimer(), listening);
        EXPECT_EQ(f.app->hasEscapeMonitors(), listening);
        if (row.check) row.check(f);
    }
}

TEST(DictationController, LevelTimerFeedsThePillFifteenTimesASecondWhileListening) {
    Fixture f;
    f.pressKey();
    f.capture.finishStart(CaptureStartResult::started);
    f.capture.level = 0.25f;
    // A tick of 1/15 s rounds to 66666667 ns, so the fifteenth falls at 1.000000005 s and an
    // advance of exactly 1 s would miss it. The sixteenth is due after about 1.067 s.
    f.dispatcher.advance(1.01);  // 15 ticks of 1/15 s each (rounded to whole nanoseconds)
    EXPECT_EQ(f.overlay.levels.size(), 15u);
    EXPECT_EQ(f.overlay.levels.back(), 0.25f);
    f.releaseKey();
    f.dispatcher.advance(1.0);
    // The count stands still for a further second after key up, so the timer is gone and not
    // merely idle.
    EXPECT_EQ(f.overlay.levels.size(), 15u);
}

// From 5 s into a recording the controller reads it once a second, one read
// at a time and each from where the last ended, and feeds the speech
// service's live transcription; the end of the dictation stops the reads and
// finishes or cancels that transcription.
TEST(DictationController, LongRecordingsAreFedToTheSpeechServiceWhileListening) {
    // One way for a dictation to end. finished is the sample count the live transcription is
    // expected to finish with.
    struct Case {
        const char* name;
        std::function<void(Fixture&)> end;
        std::optional<std::size_t> finished;  // none: cancelled
    };
    const Case cases[] = {
        {"release", [](Fixture& f) { f.releaseKey(); f.capture.finishStop(Samples(200000, 0.1f)); }, 200000},
        {"capture interrupted",
         [](Fixture& f) { f.capture.onInterrupted(); f.dispatcher.advance(0); f.capture.finishStop(Samples(150000, 0.1f)); },
         150000},
        {"Esc", [](Fixture& f) { f.tap.keyDown(keycodes::escape); f.dispatcher.advance(0); }, std::nullopt},
        {"nothing recorded at the end", [](Fixture& f) { f.releaseKey(); f.capture.finishStop(std::nullopt); },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // Given to the fake before the press, so the controller can get it when the dictation
        // starts. The fixture's default has none, and the table's recordings then go through the
        // ordinary transcription.
        f.whisper.live = std::make_shared<FakeLiveTranscription>();
        f.pressKey();
        f.capture.finishStart(CaptureStartResult::started);
        EXPECT_EQ(f.whisper.liveLanguage, "en");
        f.dispatcher.advance(4.9);
        EXPECT_TRUE(f.capture.reads.empty()) << "nothing is read in the first 5 s";
        // Brings the clock to 5 s, where the first read is due. Together with the check at 4.9 s
        // this holds the limit from both sides.
        f.dispatcher.advance(0.1);
        ASSERT_EQ(f.capture.reads.size(), 1u);
        EXPECT_EQ(f.capture.reads[0].from, 0u);
        // The first read is left unanswered on purpose, and the tick that falls due meanwhile must
        // not start another.
        f.dispatcher.advance(1);
        EXPECT_EQ(f.capture.reads.size(), 1u) << "no second read while one is under way";
        // 80000 samples are the first 5 s at 16000 a second. The next read therefore starts at
        // 80000, and after 16000 more the third starts at 96000.
        f.capture.reads[0].completion(Samples(80000, 0.1f));
        f.dispatcher.advance(1);
        ASSERT_EQ(f.capture.reads.size(), 2u);
        EXPECT_EQ(f.capture.reads[1].from, 80000u);
        f.capture.reads[1].completion(Samples(16000, 0.1f));
        f.dispatcher.advance(1);
        ASSERT_EQ(f.capture.reads.size(), 3u);
        EXPECT_EQ(f.capture.reads[2].from, 96000u);

        // The third read is still open here, so each ending also has to cope with an answer on its
        // way.
        c.end(f);
        f.capture.reads[2].completion(Samples(16000, 0.1f));  // answered after the end: dropped
        f.dispatcher.advance(3);
        EXPECT_EQ(f.capture.reads.size(), 3u);
        // Holds the two pieces answered while listening. The late third piece must not appear, in
        // a finished case as little as in a cancelled one.
        EXPECT_EQ(f.whisper.live->appended, (std::vector<std::size_t>{80000, 16000}));
        EXPECT_EQ(f.whisper.live->finished, c.finished);
        // Exactly one of the two happens: a case without a finished count has to be cancelled, and
        // one with a count must not be.
        EXPECT_EQ(f.whisper.live->cancelled, !c.finished);
        // In the release case this would be the whole recording sent a second time in the ordinary
        // way.
        EXPECT_EQ(std::count(f.calls.begin(), f.calls.end(), "transcribe 200000 en"), 0);
        if (c.finished) {
            // The live result takes the same path as an ordinary one, which is why it comes out
            // with a capital and a full stop.
            f.whisper.live->completion(std::string("long text"));
            EXPECT_EQ(f.app->lastTranscription(), "Long text.");  // through the postprocessing
        }
    }
}

TEST(DictationController, SelectedLanguageIsStoredAndNoneRemovesIt) {
    Fixture f;
    EXPECT_EQ(f.app->selectedLanguageCode(), "en");
    f.app->setSelectedLanguageCode("de");
    EXPECT_EQ(f.store.stringForKey(keys::selectedLanguageCode), "de");
    f.app->setSelectedLanguageCode(std::nullopt);
    // No language is stored as a missing key. The running controller then reports none, although
    // the same missing key gave "en" at its start above.
    EXPECT_FALSE(f.store.objectForKey(keys::selectedLanguageCode));
    EXPECT_EQ(f.app->selectedLanguageCode(), std::nullopt);
}

// The stored value is the one source of the language: what a new delegate
// starts with, and what a change from elsewhere (a synced computer, the file
// window's reader) turns the dictation to.
TEST(DictationController, LanguageFollowsTheStoredValue) {
    // storedAtStart is what the store holds when the controller is built, and changeElsewhere
    // alters the store behind its back afterwards. Null leaves it alone.
    struct Case {
        const char* name;
        std::optional<std::string> storedAtStart;
        std::function<void(MemoryDefaultsStore&)> changeElsewhere;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"fresh install", std::nullopt, nullptr, "en"},
        {"stored at start", "fr", nullptr, "fr"},
        {"synced value arrives", std::nullopt, [](MemoryDefaultsStore& s) { s.setString(keys::selectedLanguageCode, "de"); },
         "de"},
        {"synced removal is automatic detection", "fr",
         [](MemoryDefaultsStore& s) { s.removeObjectForKey(keys::selectedLanguageCode); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        if (c.storedAtStart) f.store.setString(keys::selectedLanguageCode, *c.storedAtStart);
        // Replaces the fixture's controller, which was built before the value was stored. The new
        // one has to read it at construction.
        f.app = std::make_unique<DictationController>(AppServices{
            f.dispatcher, f.center, f.preferences, f.tap, f.microphone, f.workspace, f.pasteboard, f.sounds,
            f.capture, f.whisper, f.postprocessing, f.cancelPhrases, f.textInjection, f.overlay, f.alerts});
        // Writes to the store directly and not through the controller, so the new language can
        // reach it just by way of the stored value.
        if (c.changeElsewhere) c.changeElsewhere(f.store);
        EXPECT_EQ(f.app->selectedLanguageCode(), c.expected);

        // Called directly because the new controller's hotkey manager has no handlers. The full
        // dictation shows that the language reaches the speech service, not just the getter.
        f.app->beginDictation();
        f.capture.finishStart(CaptureStartResult::started);
        f.app->endDictation();
        f.capture.finishStop(Samples(16000, 0.1f));
        // The last call holds the sample count and the language, for example "transcribe 16000
        // de", or "auto" when none is expected.
        EXPECT_EQ(f.calls.back(), "transcribe 16000 " + c.expected.value_or("auto"));
    }
}

TEST(DictationController, AnswersArrivingAfterTheDelegateIsGoneDoNothing) {
    Fixture f;
    f.pressKey();
    f.capture.finishStart(CaptureStartResult::started);
    f.releaseKey();
    // Taken out of the fake so that the test can still call it once the controller is gone, as a
    // slow capture would.
    auto stop = std::move(f.capture.stopCompletion);
    f.app.reset();
    // Destroying the controller may log calls of its own, and those are not under test.
    f.calls.clear();
    stop(Samples(32000));
    // Also runs what the late answer might have queued, so a delayed effect would show up in the
    // list.
    f.dispatcher.advance(1);
    EXPECT_TRUE(f.calls.empty());
}

}  // namespace
}  // namespace wordlark
