#pragma once
// Watches the keyboard for the chosen push-to-talk key and turns its presses
// into three signals for the dictation controller:
//   onKeyDown  - start recording (the key outlasted the grace period, or a
//                double tap latched a hands-free recording);
//   onKeyUp    - stop recording;
//   onIgnored  - a short tap that started nothing.
//
// A grace period ("hotkeyGracePeriod", milliseconds) must pass with the key
// held before recording starts. With "doubleTapLatchEnabled", a recording is
// latched by a double tap, or by a quick tap within the window that opens
// when a hold starts recording; a later tap (or a press held through the
// grace period) ends it. Preferences are read at the moment of use.
//
// A press that another key joins soon after it went down is a chord (AltGr+Q
// typing "@", Super+L locking the screen), not dictation: the press ends
// silently. "Soon" is within chordWindow of the press, or at any time while
// the press has recorded no speech yet (recordingHasSpeech answers false, or
// no recording runs). A recording it started is dropped with onIgnored (the
// dictation controller discards a running dictation on it without a sound);
// a latched recording started by an earlier press runs on; a first tap it
// would have completed into a double tap is forgotten. Its release gives no
// signal. A key that joins later, once the recording holds speech (a Shift,
// a volume key, a stray letter), is ignored: the press goes on as if the key
// had not been pressed, so nothing the user said is lost.
//
// The manager also relays every key-down the tap sees to the global key-down
// monitors (the dictation controller's Esc monitor), since it owns the one
// listen-only tap of the application.
//
// Threading: construct, call every operation and set the callbacks on the
// main queue. Tap events are handed from the tap's thread to the main queue;
// the grace and latch timers run there; the callbacks are posted there, in
// the order the press produced them. Posted work and timers hold the
// manager weakly.

#include "dispatch/Lifetime.h"
#include "dispatch/Queue.h"
#include "preferences/HotkeyOption.h"
#include "platform/EventTap.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace wordlark {

class Preferences;

class HotkeyManager {
public:
    HotkeyManager(dispatch::Dispatcher& dispatcher, const Preferences& preferences, EventTap& eventTap);
    // Stops the tap.
    ~HotkeyManager();
    HotkeyManager(const HotkeyManager&) = delete;
    HotkeyManager& operator=(const HotkeyManager&) = delete;

    std::function<void()> onKeyDown;
    std::function<void()> onKeyUp;
    std::function<void()> onIgnored;
    // Whether the running recording has picked up speech so far; asked when
    // another key joins a press after chordWindow. Unset counts as speech.
    std::function<bool()> recordingHasSpeech;

    // Starts the tap for the current option; does nothing while a tap runs.
    // A tap that cannot be created leaves the manager without one (one log
    // line); a later start may succeed.
    void start();
    // Removes the tap, cancels both timers, clears all press and latch state.
    void stop();
    // Cancels both timers and clears all press and latch state; the tap stays.
    void reset();

    bool hasTap() const { return tapRunning_; }
    bool isKeyDown() const { return isKeyDown_; }
    bool didPassThreshold() const { return didPassThreshold_; }
    bool awaitingDoubleTap() const { return awaitingDoubleTap_; }
    bool isLatched() const { return isLatched_; }
    bool recordingActive() const { return recordingActive_; }
    // The current press was joined by another key.
    bool isChord() const { return isChord_; }

    // Seconds: the latch window opened by a hold, and by a quick tap.
    static constexpr double latchWindow = 1.0;
    static constexpr double quickTapLatchWindow = 0.4;
    // Seconds after the press within which another key makes it a chord.
    static constexpr double chordWindow = 0.3;

    // Global key-down monitors: called on the main queue with every key-down
    // the tap reports while it runs. Remove with the very token returned.
    using KeyDownMonitor = std::function<void(const KeyEvent&)>;
    using MonitorToken = std::shared_ptr<const std::uint64_t>;
    MonitorToken addGlobalKeyDownMonitor(KeyDownMonitor monitor);
    void removeGlobalKeyDownMonitor(const MonitorToken& token);

private:
    // Which events the running tap was created for: a modifier option is
    // seen in flags changes, a function-key option in key-downs and key-ups.
    enum class TapMask { flagsChanged, keyDownUp };

    void handleTapEvent(const KeyEvent& event);
    void keyPressed();
    // Whether `event` is another key going down; keeps otherModifiersDown_.
    bool isJoiningKey(const KeyEvent& event, HotkeyOption option);
    // Whether another key going down now makes the press a chord.
    bool joinMakesChord() const;
    void chordJoined();
    void keyReleased();
    void startGraceTimer();
    void graceTimerFired();
    void thresholdPassed();
    void beginRecording();
    void endRecording();
    void latch();
    void startLatchWindowTimer(double seconds);
    void latchWindowExpired();
    HotkeyOption currentHotkeyOption() const;
    double gracePeriod() const;
    void post(std::function<void()> HotkeyManager::*callback);
    static void cancel(std::shared_ptr<dispatch::WorkItem>& timer);

    dispatch::Queue& mainQueue_;
    const dispatch::Clock& clock_;
    const Preferences& preferences_;
    EventTap& eventTap_;

    bool tapRunning_ = false;
    TapMask tapMask_ = TapMask::flagsChanged;
    // Tells events posted by an earlier tap (before a stop) from current ones.
    std::uint64_t tapGeneration_ = 0;

    bool isKeyDown_ = false;
    double pressedAt_ = 0;  // clock time of the current press
    std::shared_ptr<dispatch::WorkItem> debounceTimer_;
    bool didPassThreshold_ = false;
    std::shared_ptr<dispatch::WorkItem> latchWindowTimer_;
    bool awaitingDoubleTap_ = false;
    bool isLatched_ = false;
    bool recordingActive_ = false;
    bool isChord_ = false;
    // The current press started the running recording (so a chord drops it).
    bool pressStartedRecording_ = false;
    // Key codes of other modifier keys seen going down and not yet up; a
    // flags change alone cannot tell the press of Left Alt from its release
    // while Right Alt keeps the same flag set.
    std::set<std::uint16_t> otherModifiersDown_;

    std::map<std::uint64_t, KeyDownMonitor> keyDownMonitors_;
    std::uint64_t nextMonitorId_ = 1;

    dispatch::Lifetime lifetime_;  // last: dies first
};

}  // namespace wordlark
