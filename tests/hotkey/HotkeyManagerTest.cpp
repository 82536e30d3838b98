/*
 * Feeds scripted key events to a HotkeyManager on a virtual clock and checks which signals come
 * out and when. A test writes preferences to an in-memory store, starts the manager, hands events
 * to a fake tap and then advances the dispatcher, which is what makes queued events and due timers
 * run. The callbacks turn each signal into a text with its time, so a whole press history compares
 * as one list of strings. Further tests look at the state between signals, starting and stopping,
 * key-down monitors, destruction with work still pending, and the caution texts for certain keys.
 */
#include "hotkey/HotkeyManager.h"

#include "common/Log.h"
#include "dispatch/NotificationCenter.h"
#include "preferences/MemoryDefaultsStore.h"
#include "preferences/Preferences.h"
#include "support/Capture.h"
#include "support/FakeEventTap.h"
#include "support/VirtualDispatcher.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace wordlark {
namespace {

using testing::FakeEventTap;
using testing::LogCapture;
using testing::VirtualDispatcher;
namespace f = eventflags;

// A manager on the virtual clock whose callbacks write "down 0.25" (what and
// when) into `signals`.
struct Rig {
    // The order of these members matters: the store takes the center, the preferences take the
    // store, and the manager takes dispatcher, preferences and tap. Each is therefore built before
    // its user and destroyed after it.
    VirtualDispatcher dispatcher;
    NotificationCenter center;
    MemoryDefaultsStore store{center};
    Preferences preferences{store};
    FakeEventTap tap;
    HotkeyManager manager{dispatcher, preferences, tap};
    std::vector<std::string> signals;
    // Read through the callback at the moment the manager asks, so a test may set it after
    // construction. With false, another key 2.5 s into a hold drops the recording; with true the
    // recording goes on.
    bool speech = true;  // what the recording has picked up so far

    // The callbacks capture this, so a Rig has to stay where it was built.
    Rig() {
        manager.recordingHasSpeech = [this] { return speech; };
        manager.onKeyDown = [this] { record("down"); };
        manager.onKeyUp = [this] { record("up"); };
        manager.onIgnored = [this] { record("ignored"); };
    }
    // Whole seconds keep one decimal in the text, so an expected release at 2 is written "up 2.0".
    void record(const char* what) { signals.push_back(std::string(what) + " " + formatDouble(dispatcher.now())); }
    // Turns an absolute time into the step the dispatcher takes: at 0.5, advanceTo(0.7) advances
    // by 0.2. Times must not go backwards. A step of 0 is still useful, because it runs what is
    // already queued.
    void advanceTo(double t) { dispatcher.advance(t - dispatcher.now()); }
};

// press and release leave the kind of event to perform(), which picks it by key; send passes a
// ready-made event through unchanged.
enum class Act { press, release, repeat, send, reset };
struct Step {
    double at;
    Act act;
    // Read only for Act::send; the other acts leave it at its default.
    KeyEvent event{};
};
Step press(double t) { return {t, Act::press}; }
Step release(double t) { return {t, Act::release}; }
Step repeat(double t) { return {t, Act::repeat}; }  // auto-repeat key-down of a held key
Step reset(double t) { return {t, Act::reset}; }
// newFlags is the full set of modifiers held after the change, not just the one that changed. Left
// Ctrl joining a held Right Option is therefore alternate | control, and letting Ctrl go again is
// alternate alone.
Step flags(double t, std::uint16_t keyCode, std::uint64_t newFlags) {
    return {t, Act::send, {KeyEventType::flagsChanged, keyCode, newFlags}};
}
Step send(double t, KeyEventType type, std::uint16_t keyCode) { return {t, Act::send, {type, keyCode, 0}}; }
// Another key (a letter, a digit, AltGr's "@") going down or up.
Step other(double t) { return send(t, KeyEventType::keyDown, keycodes::otherKey); }
Step otherUp(double t) { return send(t, KeyEventType::keyUp, keycodes::otherKey); }

struct TimelineCase {
    const char* name;
    HotkeyOption key;
    // Milliseconds, while the steps and the expected signals count in seconds: 250 here shows up
    // as 0.25 there. The value is cast to an integer when stored, so a fraction would be lost.
    double graceMs;
    bool latch;
    std::vector<Step> steps;
    // The complete list in order: an extra or repeated signal fails the case just as a missing one
    // does, and an empty list demands silence.
    std::vector<std::string> expected;
    std::optional<std::string> storedOption = std::nullopt;  // instead of the key's raw value
    bool speech = true;  // whether the recording holds speech when another key joins
};

// Presses and releases of `key` as its tap reports them: a modifier as a
// flags change of its own key code, a function key as key-down and key-up.
void perform(Rig& rig, HotkeyOption key, const Step& step) {
    // Taken from the case's key, not from the stored option, so the two can differ: with
    // "capsLock" stored, the steps still press Right Option.
    const auto code = keyCode(key);
    switch (step.act) {
    case Act::press:
        if (isModifier(key)) rig.tap.flagsChanged(code, modifierFlag(key));
        else rig.tap.keyDown(code);
        break;
    case Act::release:
        // Clears all flags, as if no other modifier were held. Cases in which a second modifier
        // stays down across the release spell out their events with flags() instead.
        if (isModifier(key)) rig.tap.flagsChanged(code, 0);
        else rig.tap.keyUp(code);
        break;
    // Sends a key-down whatever the key is, so it only makes sense for function keys; a modifier
    // reports flags changes. The second argument marks the event as an auto-repeat.
    case Act::repeat: rig.tap.keyDown(code, true); break;
    case Act::send: rig.tap.send(step.event); break;
    // Called on the manager directly, not sent through the tap like the key events.
    case Act::reset: rig.manager.reset(); break;
    }
}

const TimelineCase kTimelines[] = {
    {"grace 0: key-down on the next turn, key-up at release", HotkeyOption::rightOption, 0, false,
     {press(0), release(2)}, {"down 0.0", "up 2.0"}},
    {"latch off: a tap shorter than the grace period is ignored", HotkeyOption::rightOption, 250, false,
     {press(0), release(0.1)}, {"ignored 0.1"}},
    {"latch off: a hold records from the end of the grace period to the release", HotkeyOption::rightOption, 250,
     false, {press(0), release(1.5)}, {"down 0.25", "up 1.5"}},
    {"latch on: a single quick tap is ignored when its 0.4 s window closes", HotkeyOption::rightOption, 250, true,
     {press(0), release(0.1)}, {"ignored 0.5"}},
    {"latch on: a second tap after the quick-tap window is a new first tap", HotkeyOption::rightOption, 250, true,
     {press(0), release(0.1), press(0.6), release(0.7)}, {"ignored 0.5", "ignored 1.1"}},
    {"latch on: a hold released inside its 1 s window records until the window closes", HotkeyOption::rightOption,
     250, true, {press(0), release(0.5)}, {"down 0.25", "up 1.25"}},
    {"latch on: a hold released after its window stops at once", HotkeyOption::rightOption, 250, true,
     {press(0), release(2)}, {"down 0.25", "up 2.0"}},
    {"latch on: hold, then a quick tap inside the window latches; a later tap ends", HotkeyOption::rightOption, 250,
     true, {press(0), release(0.5), press(0.7), release(0.8), press(3), release(3.1)}, {"down 0.25", "up 3.1"}},
    {"latch on: hold, then a press outlasting its grace period inside the window latches and stays latched",
     HotkeyOption::rightOption, 250, true,
     {press(0), release(0.5), press(0.7), release(2), press(3), release(3.1)}, {"down 0.25", "up 3.1"}},
    {"latch on: a double tap from rest starts a latched recording at the second release", HotkeyOption::rightOption,
     250, true, {press(0), release(0.1), press(0.2), release(0.3), press(2), release(2.1)}, {"down 0.3", "up 2.1"}},
    {"latch on: a tap then a long press latches at the end of its grace period", HotkeyOption::rightOption, 250,
     true, {press(0), release(0.1), press(0.2), release(1), press(2), release(2.1)}, {"down 0.45", "up 2.1"}},
    {"latched recording ended by a long press: key-up at its grace end and again at its release",
     HotkeyOption::rightOption, 250, true, {press(0), release(0.1), press(0.2), release(0.3), press(2), release(3)},
     {"down 0.3", "up 2.25", "up 3.0"}},
    {"held function key: repeated key-downs do not restart the grace period", HotkeyOption::f5, 250, false,
     {press(0), repeat(0.2), repeat(0.4), release(1)}, {"down 0.25", "up 1.0"}},
    {"Right Option while Left Option is held: release seen only at a flags change of 61 without the flag",
     HotkeyOption::rightOption, 0, false,
     {flags(0, 58, f::alternate), flags(0.1, 61, f::alternate), flags(0.5, 61, f::alternate), flags(0.7, 58, 0),
      flags(1, 61, f::alternate), flags(1.2, 61, 0)},
     {"down 0.1", "up 1.2"}},
    {"reset while a modifier is held: its release gives nothing", HotkeyOption::rightOption, 0, false,
     {press(0), reset(0.5), release(1)}, {"down 0.0"}},
    {"reset while a function key is held: its next repeated key-down is a new press", HotkeyOption::f5, 250, false,
     {press(0), reset(0.5), repeat(0.6), release(1)}, {"down 0.25", "down 0.85", "up 1.0"}},
    {"other keys, and event kinds the option is not seen in, are ignored", HotkeyOption::rightOption, 0, false,
     {flags(0, 58, f::alternate), send(0.1, KeyEventType::keyDown, 61), send(0.2, KeyEventType::keyUp, 61),
      flags(0.3, 54, f::command)},
     {}},
    {"function key option ignores flags changes of its key code", HotkeyOption::f5, 0, false,
     {flags(0, 96, f::alternate), flags(0.5, 96, 0)}, {}},
    // Chords: another key joins the press before its release.
    {"chord inside the grace period: nothing at all", HotkeyOption::rightOption, 250, false,
     {press(0), other(0.1), otherUp(0.15), release(0.2)}, {}},
    {"chord with grace 0: the recording the press started is dropped, the release says nothing",
     HotkeyOption::rightOption, 0, false, {press(0), other(0.1), release(0.2)}, {"down 0.0", "ignored 0.1"}},
    {"chord with latch on: no quick-tap window opens", HotkeyOption::rightOption, 250, true,
     {press(0), other(0.1), release(0.2)}, {}},
    {"chord after a hold started recording with latch on, nothing said yet: dropped, no latch window left",
     HotkeyOption::rightOption, 250, true, {press(0), other(0.5), release(0.6)}, {"down 0.25", "ignored 0.5"},
     std::nullopt, false},
    {"chord as the second press of a double tap: the first tap is forgotten", HotkeyOption::rightOption, 250, true,
     {press(0), release(0.1), press(0.2), other(0.25), release(0.3)}, {}},
    {"chord while latched: the latched recording runs on until a clean tap", HotkeyOption::rightOption, 250, true,
     {press(0), release(0.1), press(0.2), release(0.3), press(1), other(1.05), release(1.1), press(2), release(2.1)},
     {"down 0.3", "up 2.1"}},
    {"a modifier joining is a chord (Right Alt + Left Ctrl)", HotkeyOption::rightOption, 250, false,
     {press(0), flags(0.1, 59, f::alternate | f::control), flags(0.15, 59, f::alternate), release(0.2)}, {}},
    {"a function-key option joined by a letter", HotkeyOption::f5, 0, false, {press(0), other(0.1), release(0.5)},
     {"down 0.0", "ignored 0.1"}},
    {"keys held before the press and released during it are no chord", HotkeyOption::rightOption, 0, false,
     {flags(0, 58, f::alternate), other(0), press(0.1), flags(0.5, 58, f::alternate), otherUp(0.6), release(1)},
     {"down 0.1", "up 1.0"}},
    // Another key long after the press, once something was said, is no chord:
    // it is ignored and the dictation goes on.
    {"AltGr chord with grace 0 and speech already heard: still a chord inside 0.3 s", HotkeyOption::rightOption, 0,
     false, {press(0), other(0.29), release(0.4)}, {"down 0.0", "ignored 0.29"}},
    {"grace longer than 0.3 s: a key before the recording started is a chord", HotkeyOption::rightOption, 500, false,
     {press(0), other(0.4), release(3)}, {}},
    {"Shift 2.5 s into an 8 s dictation is ignored: recorded to the release", HotkeyOption::rightOption, 250, false,
     {press(0), flags(2.5, 56, f::alternate | f::shift), flags(2.6, 56, f::alternate), release(8)},
     {"down 0.25", "up 8.0"}},
    {"a media key (or a stray letter) 2.5 s in is ignored", HotkeyOption::rightOption, 250, false,
     {press(0), other(2.5), otherUp(2.6), release(8)}, {"down 0.25", "up 8.0"}},
    {"a key 2.5 s in while nothing was said yet: a chord, dropped", HotkeyOption::rightOption, 250, false,
     {press(0), other(2.5), release(8)}, {"down 0.25", "ignored 2.5"}, std::nullopt, false},
    {"a function-key option joined by a letter 2.5 s in records on", HotkeyOption::f5, 0, false,
     {press(0), other(2.5), release(3)}, {"down 0.0", "up 3.0"}},
    {"with latch on, a key 2.5 s into a hold records on to the release", HotkeyOption::rightOption, 250, true,
     {press(0), other(2.5), release(3)}, {"down 0.25", "up 3.0"}},
    {"latched recording: a key 2.5 s into the press that latched it leaves it latched until a tap",
     HotkeyOption::rightOption, 250, true,
     {press(0), release(0.1), press(0.2), other(2.5), release(3), press(4), release(4.1)}, {"down 0.45", "up 4.1"}},
    {"after a chord the next clean press records", HotkeyOption::rightOption, 250, false,
     {press(0), other(0.1), release(0.2), press(1), release(2)}, {"down 1.25", "up 2.0"}},
    {"a stored option that is not a known raw value means Right Option", HotkeyOption::rightOption, 0, false,
     {press(0), release(1)}, {"down 0.0", "up 1.0"}, "capsLock"},
};

TEST(HotkeyTimelines, ProduceTheExpectedSignalsAtTheExpectedTimes) {
    for (const auto& c : kTimelines) {
        SCOPED_TRACE(c.name);
        // A new Rig for each case, so the clock starts at 0 again and no held key, latch or timer
        // carries over.
        Rig rig;
        rig.speech = c.speech;
        // Preferences are written before start(). The raw value of the case's key is stored unless
        // the case names a text of its own.
        rig.store.setString(keys::hotkeyOption, c.storedOption.value_or(std::string(rawValue(c.key))));
        rig.store.setInteger(keys::hotkeyGracePeriod, static_cast<std::int64_t>(c.graceMs));
        rig.store.setBool(keys::doubleTapLatchEnabled, c.latch);
        rig.manager.start();
        // ASSERT, since without a tap the steps would reach nobody and the comparison would
        // mislead.
        ASSERT_TRUE(rig.manager.hasTap());
        for (const auto& step : c.steps) {
            // Moving the clock first lets timers due before the step run ahead of it. In the case
            // with a second tap at 0.6, the window that closes at 0.5 has reported "ignored"
            // before the new press is handed over.
            rig.advanceTo(step.at);
            perform(rig, c.key, step);
        }
        // Runs past the last step so that open windows can close and late signals still land in
        // the list. A single tap released at 0.1 gets its "ignored 0.5" only here.
        rig.dispatcher.advance(5);
        EXPECT_EQ(rig.signals, c.expected);
    }
}

TEST(HotkeyState, FieldsFollowTheLatchStates) {
    Rig rig;
    rig.store.setBool(keys::doubleTapLatchEnabled, true);
    // Stored as a double here, as an integer elsewhere. The last step below needs the value to be
    // read: with a grace of 0 the press at 1 would already be recording at 1.1.
    rig.store.setDouble(keys::hotkeyGracePeriod, 250.0);
    rig.manager.start();
    // The order is recording, latched, waiting for a second tap; the expected triples below follow
    // it.
    auto state = [&] {
        return std::vector<bool>{rig.manager.recordingActive(), rig.manager.isLatched(),
                                 rig.manager.awaitingDoubleTap()};
    };
    using V = std::vector<bool>;
    // Each call goes on from where the last one left the rig, so times must keep rising across
    // calls. until lies shortly after the last step: late enough for the event to be handled,
    // early enough for the window under test to be still open.
    auto run = [&](std::initializer_list<Step> steps, double until) {
        for (const auto& step : steps) {
            rig.advanceTo(step.at);
            perform(rig, HotkeyOption::rightOption, step);
        }
        rig.advanceTo(until);
    };

    // The grace period ends at 0.25, so at 0.3 the recording runs.
    run({press(0)}, 0.3);
    EXPECT_EQ(state(), (V{true, false, false})) << "recording while held";
    // The latch window is open until 1.25, so the recording goes on without the key while a second
    // tap is awaited: two of the three are true at once.
    run({release(0.3)}, 0.31);
    EXPECT_EQ(state(), (V{true, false, true})) << "released inside the latch window";
    // A tap of 0.04 s inside that window latches the recording and ends the waiting.
    run({press(0.31), release(0.35)}, 0.4);
    EXPECT_EQ(state(), (V{true, true, false})) << "latched";
    // Ends even a latched recording, with no key event needed.
    rig.manager.reset();
    EXPECT_EQ(state(), (V{false, false, false})) << "rest";
    // Held for 0.05 s, less than the grace period, so nothing records; the window for a second tap
    // stays open until 1.05 + 0.4 = 1.45.
    run({press(1), release(1.05)}, 1.1);
    EXPECT_EQ(state(), (V{false, false, true})) << "waiting for a second tap";
}

TEST(HotkeyTap, StartStopAndTheirLogLines) {
    Rig rig;
    LogCapture log;
    // The tap refuses to start. The manager must then hold no tap, or the later start() would take
    // it for a running one and do nothing.
    rig.tap.allowStart = false;
    rig.manager.start();
    EXPECT_FALSE(rig.manager.hasTap());
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"Failed to start the key listener — Input Monitoring permission may not be granted"});

    // Drops the failure line, so the next check sees only what the later starts write.
    log.clear();
    rig.tap.allowStart = true;
    rig.store.setString(keys::hotkeyOption, "f13");
    rig.manager.start();
    rig.manager.start();  // a tap exists: nothing happens
    // The refused attempt counts as one and the successful one as the second; the repeated start()
    // never reaches the tap.
    EXPECT_EQ(rig.tap.startCount, 2);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Global hotkey listener started (F13)"});

    // An event handed over before stop() never acts, even when handled after it.
    rig.tap.keyDown(105);
    rig.manager.stop();
    EXPECT_FALSE(rig.tap.isRunning());
    // Gives the queued press its chance to run. No grace period is set here, so had it acted,
    // "down" would be in the list.
    rig.dispatcher.advance(1);
    EXPECT_TRUE(rig.signals.empty());
    EXPECT_FALSE(rig.manager.isKeyDown());
}

TEST(HotkeyTap, ReadsTheChosenKeyAndGracePeriodAtEachUse) {
    Rig rig;
    rig.manager.start();  // Right Option, grace 0
    // Changed after start() and without a restart: the manager has to look both values up when the
    // event arrives.
    rig.store.setString(keys::hotkeyOption, "leftOption");
    rig.store.setInteger(keys::hotkeyGracePeriod, 100);
    rig.tap.flagsChanged(58, f::alternate);
    rig.dispatcher.advance(0.5);
    // Handed over at 0.5 and handled before the clock moves on, hence "up 0.5" and not 0.6. The
    // press at 0 plus the 100 ms grace period gives "down 0.1".
    rig.tap.flagsChanged(58, 0);
    rig.dispatcher.advance(0.1);
    EXPECT_EQ(rig.signals, (std::vector<std::string>{"down 0.1", "up 0.5"}));
}

TEST(HotkeyTap, RelaysEveryKeyDownToGlobalMonitorsUntilRemoved) {
    Rig rig;
    rig.manager.start();
    std::vector<std::uint16_t> seen;
    auto token = rig.manager.addGlobalKeyDownMonitor([&](const KeyEvent& e) { seen.push_back(e.keyCode); });
    rig.tap.keyDown(keycodes::escape);
    rig.tap.keyUp(keycodes::escape);
    rig.tap.flagsChanged(61, f::alternate);
    // Neither this key nor Escape is the chosen hotkey, yet both must reach the monitor; the
    // key-up and the flags change must not.
    rig.tap.keyDown(96);
    // Lets the queued events be handled while the monitor is still registered. The Escape sent
    // after the removal must leave no second entry in seen.
    rig.dispatcher.advance(0);
    rig.manager.removeGlobalKeyDownMonitor(token);
    rig.tap.keyDown(keycodes::escape);
    rig.dispatcher.advance(0);
    EXPECT_EQ(seen, (std::vector<std::uint16_t>{keycodes::escape, 96}));
}

TEST(HotkeyTap, CallbacksAndTimersDoNothingOnceTheManagerIsGone) {
    // Built by hand instead of with a Rig, because the manager has to die while dispatcher and tap
    // live on.
    VirtualDispatcher dispatcher;
    NotificationCenter center;
    MemoryDefaultsStore store{center};
    Preferences preferences{store};
    FakeEventTap tap;
    store.setInteger(keys::hotkeyGracePeriod, 100);
    // Declared outside the inner scope, so a callback that ran too late would still count into a
    // living variable and fail the check.
    int calls = 0;
    {
        HotkeyManager manager{dispatcher, preferences, tap};
        manager.onKeyDown = [&] { ++calls; };
        manager.start();
        tap.flagsChanged(61, f::alternate);
        dispatcher.advance(0);  // the press is handled; the grace timer and the post are pending
    }
    // Nobody called stop(), so destroying the manager has to stop the tap.
    EXPECT_FALSE(tap.isRunning());
    // Goes well past 0.1, when the grace timer would have fired.
    dispatcher.advance(1);
    EXPECT_EQ(calls, 0);
}

TEST(HotkeyCaution, NamesAltGrAndSuperKeysOnly) {
    struct Case {
        HotkeyOption option;
        bool altGrInLayout;
        std::optional<std::string_view> expected;
    };
    // Right Option is cautioned about only when the layout has AltGr, whereas the two Command keys
    // get their caution even without it. Right Control shows that being a modifier is not enough.
    const Case cases[] = {
        {HotkeyOption::rightOption, true, hotkeytexts::altGrCaution},
        {HotkeyOption::rightOption, false, std::nullopt},
        {HotkeyOption::f8, true, std::nullopt},  // a function key is never AltGr
        {HotkeyOption::leftCommand, false, hotkeytexts::superKeyCaution},
        {HotkeyOption::rightCommand, false, hotkeytexts::superKeyCaution},
        {HotkeyOption::rightControl, false, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hotkeyCaution(c.option, c.altGrInLayout), c.expected) << rawValue(c.option) << c.altGrInLayout;
    }
}

}  // namespace
}  // namespace wordlark
