/*
 * Lets outside commands act as a virtual push-to-talk key beside an optional real listener, with
 * both feeding the callback given to start. A command checks that listening runs and, except for a
 * cancel, that the key is not already in the wanted state; sendKey then builds the events and
 * calls the callback directly. The key's state and the option it was pressed for are kept between
 * commands, so that a release matches its press.
 */
#include "app/ControlInterface.h"

#include <algorithm>

#include <time.h>

namespace wordlark {

std::uint64_t controlClockMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    // The fraction is cut, not rounded: 2 s and 1,999 ns give 2,000,001.
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

std::string controlBusName() { return WORDLARK_BUNDLE_IDENTIFIER; }

std::string controlObjectPath() {
    std::string path = "/" + controlBusName();
    std::replace(path.begin(), path.end(), '.', '/');
    return path;
}

ControlInterface::ControlInterface(std::unique_ptr<EventTap> listener, std::function<HotkeyOption()> hotkey)
    : listener_(std::move(listener)), hotkey_(std::move(hotkey)) {}

ControlInterface::~ControlInterface() { stop(); }

bool ControlInterface::hasListenAccess() { return !listener_ || listener_->hasListenAccess(); }

bool ControlInterface::requestListenAccess() { return !listener_ || listener_->requestListenAccess(); }

bool ControlInterface::start(Callback callback) {
    if (running_) return true;
    // The listener gets a copy of the callback. If it cannot start, nothing is stored here and
    // start can be tried again.
    if (listener_ && !listener_->start(callback)) return false;
    callback_ = std::move(callback);
    running_ = true;
    return true;
}

void ControlInterface::stop() {
    if (!running_) return;
    if (listener_) listener_->stop();
    running_ = false;
    callback_ = nullptr;
    // A new listener starts from a released key, like a real keyboard.
    keyDown_ = false;
}

std::uint64_t ControlInterface::modifierFlags() const {
    std::uint64_t flags = listener_ ? listener_->modifierFlags() : 0;
    if (keyDown_) flags |= modifierFlag(pressedOption_);
    return flags;
}

void ControlInterface::sendKey(bool down) {
    // Read on a press only, so the release goes out for the same key even when the preference
    // changed in between.
    if (down) pressedOption_ = hotkey_();
    // Set before the event is built, because modifierFlags reads it: the virtual key adds its flag
    // to the press, not to the release.
    keyDown_ = down;
    const HotkeyOption option = pressedOption_;
    if (!isModifier(option)) {
        callback_({down ? KeyEventType::keyDown : KeyEventType::keyUp, keyCode(option), modifierFlags()});
        return;
    }
    // A modifier key shows as a change of the flags it sets.
    callback_({KeyEventType::flagsChanged, keyCode(option), modifierFlags()});
}

ControlInterface::Outcome ControlInterface::startDictation() {
    if (!running_) return Outcome::notListening;
    if (keyDown_) return Outcome::alreadyInThatState;
    sendKey(true);
    return Outcome::sent;
}

ControlInterface::Outcome ControlInterface::stopDictation() {
    if (!running_) return Outcome::notListening;
    if (!keyDown_) return Outcome::alreadyInThatState;
    sendKey(false);
    return Outcome::sent;
}

ControlInterface::Outcome ControlInterface::toggleDictation() {
    return keyDown_ ? stopDictation() : startDictation();
}

ControlInterface::Outcome ControlInterface::cancelDictation() {
    if (!running_) return Outcome::notListening;
    const std::uint64_t flags = modifierFlags();
    callback_({KeyEventType::keyDown, keycodes::escape, flags});
    callback_({KeyEventType::keyUp, keycodes::escape, flags});
    if (keyDown_) sendKey(false);
    return Outcome::sent;
}

}  // namespace wordlark
