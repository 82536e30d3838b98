#include "hotkey/HotkeyManager.h"

#include "common/Log.h"
#include "preferences/Preferences.h"

namespace wordlark {

HotkeyManager::HotkeyManager(dispatch::Dispatcher& dispatcher, const Preferences& preferences, EventTap& eventTap)
    : mainQueue_(dispatcher.mainQueue()), clock_(dispatcher.clock()), preferences_(preferences), eventTap_(eventTap) {}

HotkeyManager::~HotkeyManager() {
    if (tapRunning_) eventTap_.stop();
}

HotkeyOption HotkeyManager::currentHotkeyOption() const { return preferences_.hotkeyOption(); }

double HotkeyManager::gracePeriod() const { return preferences_.hotkeyGracePeriodMilliseconds() / 1000.0; }

void HotkeyManager::start() {
    if (tapRunning_) return;
    const HotkeyOption option = currentHotkeyOption();
    const std::uint64_t generation = ++tapGeneration_;
    // Runs on the tap's thread: only hands the event to the main queue.
    auto forward = [queue = &mainQueue_, alive = lifetime_.token(), this, generation](const KeyEvent& event) {
        queue->async([alive, this, generation, event] {
            if (!alive.expired() && generation == tapGeneration_) handleTapEvent(event);
        });
    };
    if (!eventTap_.start(std::move(forward))) {
        logLine("Failed to create CGEventTap — Input Monitoring permission may not be granted");
        return;
    }
    tapRunning_ = true;
    tapMask_ = isModifier(option) ? TapMask::flagsChanged : TapMask::keyDownUp;
    logLine("CGEventTap hotkey listener started (", displayName(option), ")");
}

void HotkeyManager::stop() {
    if (tapRunning_) {
        eventTap_.stop();
        tapRunning_ = false;
        ++tapGeneration_;
    }
    reset();
}

void HotkeyManager::cancel(std::shared_ptr<dispatch::WorkItem>& timer) {
    if (timer) {
        timer->cancel();
        timer.reset();
    }
}

void HotkeyManager::reset() {
    cancel(debounceTimer_);
    cancel(latchWindowTimer_);
    isKeyDown_ = false;
    didPassThreshold_ = false;
    awaitingDoubleTap_ = false;
    isLatched_ = false;
    recordingActive_ = false;
    isChord_ = false;
    pressStartedRecording_ = false;
}

HotkeyManager::MonitorToken HotkeyManager::addGlobalKeyDownMonitor(KeyDownMonitor monitor) {
    auto id = nextMonitorId_++;
    keyDownMonitors_.emplace(id, std::move(monitor));
    return std::make_shared<const std::uint64_t>(id);
}

void HotkeyManager::removeGlobalKeyDownMonitor(const MonitorToken& token) {
    if (token) keyDownMonitors_.erase(*token);
}

void HotkeyManager::handleTapEvent(const KeyEvent& event) {
    if (event.type == KeyEventType::keyDown && !keyDownMonitors_.empty()) {
        // A monitor may remove itself (or another) while called.
        auto monitors = keyDownMonitors_;
        for (auto& [id, monitor] : monitors) {
            if (keyDownMonitors_.count(id)) monitor(event);
        }
    }

    const HotkeyOption option = currentHotkeyOption();
    if (event.keyCode != keyCode(option)) {
        if (isJoiningKey(event, option) && isKeyDown_ && !isChord_ && joinMakesChord()) chordJoined();
        return;
    }
    if (tapMask_ == TapMask::keyDownUp) {
        // A function-key option; a repeated key-down while held is ignored.
        if (event.type == KeyEventType::keyUp) {
            if (isKeyDown_) keyReleased();
        } else if (event.type == KeyEventType::keyDown) {
            if (!isKeyDown_) keyPressed();
        }
        return;
    }
    if (event.type != KeyEventType::flagsChanged) return;
    // A modifier option: down while its flag is set. With both Option keys
    // held, releasing one leaves the flag set, so it is not a release.
    if ((event.flags & modifierFlag(option)) != 0) {
        if (!isKeyDown_) keyPressed();
    } else if (isKeyDown_) {
        keyReleased();
    }
}

bool HotkeyManager::isJoiningKey(const KeyEvent& event, HotkeyOption option) {
    if (event.type == KeyEventType::keyDown) return !event.isRepeat;
    if (event.type != KeyEventType::flagsChanged || event.keyCode == keycodes::capsLock) return false;
    std::uint64_t flag = 0;
    for (const auto& entry : allHotkeyOptions()) {
        if (entry.keyCode == event.keyCode) flag = entry.modifierFlag;
    }
    if (flag == 0) return false;
    if ((event.flags & flag) == 0) {
        otherModifiersDown_.erase(event.keyCode);
        return false;
    }
    // The flag is set: a press, unless the key was down already and the
    // flag stays only because the push-to-talk key shares it.
    const bool wasDown = otherModifiersDown_.count(event.keyCode) != 0;
    if (wasDown && flag == modifierFlag(option)) {
        otherModifiersDown_.erase(event.keyCode);
        return false;
    }
    otherModifiersDown_.insert(event.keyCode);
    return !wasDown;
}

bool HotkeyManager::joinMakesChord() const {
    if (clock_.now() - pressedAt_ < chordWindow) return true;
    // Later, only a press that has nothing worth keeping is a chord.
    if (!recordingActive_) return true;
    return recordingHasSpeech && !recordingHasSpeech();
}

void HotkeyManager::chordJoined() {
    isChord_ = true;
    cancel(debounceTimer_);
    if (pressStartedRecording_ && recordingActive_) {
        // This press started the recording: drop it, latched or not.
        pressStartedRecording_ = false;
        isLatched_ = false;
        awaitingDoubleTap_ = false;
        cancel(latchWindowTimer_);
        recordingActive_ = false;
        post(&HotkeyManager::onIgnored);
        return;
    }
    if (awaitingDoubleTap_ && !recordingActive_) {
        // The first tap of a double tap: the chord is not its second.
        awaitingDoubleTap_ = false;
        cancel(latchWindowTimer_);
    }
}

void HotkeyManager::keyPressed() {
    isKeyDown_ = true;
    pressedAt_ = clock_.now();
    didPassThreshold_ = false;
    isChord_ = false;
    pressStartedRecording_ = false;
    startGraceTimer();
}

void HotkeyManager::startGraceTimer() {
    cancel(debounceTimer_);
    debounceTimer_ = mainQueue_.asyncAfter(gracePeriod(), lifetime_.guard([this] { graceTimerFired(); }));
}

void HotkeyManager::graceTimerFired() {
    debounceTimer_.reset();
    if (!isKeyDown_) return;
    didPassThreshold_ = true;
    thresholdPassed();
}

void HotkeyManager::thresholdPassed() {
    if (isLatched_) {
        // A press held through the grace period ends a latched recording now.
        isLatched_ = false;
        endRecording();
        return;
    }
    if (awaitingDoubleTap_) {
        latch();
        return;
    }
    beginRecording();
    if (preferences_.doubleTapLatchEnabled()) startLatchWindowTimer(latchWindow);
}

void HotkeyManager::beginRecording() {
    recordingActive_ = true;
    pressStartedRecording_ = isKeyDown_;
    post(&HotkeyManager::onKeyDown);
}

void HotkeyManager::endRecording() {
    recordingActive_ = false;
    post(&HotkeyManager::onKeyUp);
}

void HotkeyManager::latch() {
    awaitingDoubleTap_ = false;
    cancel(latchWindowTimer_);
    if (!recordingActive_) beginRecording();
    isLatched_ = true;
}

void HotkeyManager::keyReleased() {
    isKeyDown_ = false;
    cancel(debounceTimer_);
    if (isChord_) {
        // A chord's release says nothing; what it did was settled when the
        // other key joined.
        isChord_ = false;
        didPassThreshold_ = false;
        return;
    }

    if (isLatched_) {
        if (didPassThreshold_) {
            // The press that latched the recording by being held leaves it latched.
            didPassThreshold_ = false;
            return;
        }
        isLatched_ = false;
        endRecording();
        return;
    }

    if (didPassThreshold_) {
        // The end of a hold.
        didPassThreshold_ = false;
        if (latchWindowTimer_) {
            awaitingDoubleTap_ = true;  // recording goes on, waiting for a latching tap
            return;
        }
        endRecording();
        return;
    }

    // A tap shorter than the grace period.
    if (awaitingDoubleTap_) {
        latch();
        return;
    }
    if (preferences_.doubleTapLatchEnabled()) {
        awaitingDoubleTap_ = true;
        startLatchWindowTimer(quickTapLatchWindow);
        return;
    }
    post(&HotkeyManager::onIgnored);
}

void HotkeyManager::startLatchWindowTimer(double seconds) {
    cancel(latchWindowTimer_);
    latchWindowTimer_ = mainQueue_.asyncAfter(seconds, lifetime_.guard([this] { latchWindowExpired(); }));
}

void HotkeyManager::latchWindowExpired() {
    latchWindowTimer_.reset();
    if (!awaitingDoubleTap_) return;
    awaitingDoubleTap_ = false;
    if (recordingActive_) {
        endRecording();
    } else {
        post(&HotkeyManager::onIgnored);
    }
}

void HotkeyManager::post(std::function<void()> HotkeyManager::*callback) {
    mainQueue_.async(lifetime_.guard([this, callback] {
        if (auto& fn = this->*callback) fn();
    }));
}

}  // namespace wordlark
