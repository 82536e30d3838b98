#pragma once
// Dictation driven from outside the keyboard: the commands of the session-
// bus control interface (and of `wordlarkctl dictation`), and the key
// source of Wayland sessions where no keyboard can be read, through the
// compositor's own key bindings (a press binding -> start, a release
// binding -> stop; or one shortcut -> toggle).
//
// It is the application's key listener: it wraps the session's real
// listener (or none) and adds a virtual push-to-talk key. start() and
// stop() send exactly the events a press and a release of the chosen key
// send, through the same path, so the grace period, the double-tap latch
// and every other rule of the hotkey manager apply unchanged. toggle()
// presses the virtual key when it is up and releases it when it is down.
// cancel() is Esc (which drops a dictation that is listening), followed by
// the release of the virtual key if it was down.
//
// Threading: commands, start() and stop() on the main queue. The wrapped
// listener calls the callback on its own thread, as before.

#include "preferences/HotkeyOption.h"
#include "platform/EventTap.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace wordlark {

// Where the control interface is on the session bus: the application's id
// as the bus name, the same with slashes as the object path.
std::string controlBusName();
std::string controlObjectPath();
inline constexpr const char* kControlInterfaceName = "org.wordlark.Wordlark.Dictation";
// The error a command answers with while no dictation can be started (the
// key listener is not running yet: setup is not finished).
inline constexpr const char* kControlNotReadyError = "org.wordlark.Wordlark.Error.NotReady";
// The error a command answers with when it arrived after the deadline its
// caller gave (the caller has given up and reported a failure, so acting on
// it now would start or stop a dictation nobody asked for any more).
inline constexpr const char* kControlTooLateError = "org.wordlark.Wordlark.Error.TooLate";
// The clock of those deadlines: microseconds of CLOCK_BOOTTIME, the same
// for every process of the computer and running on through a suspend.
std::uint64_t controlClockMicroseconds();

class ControlInterface final : public EventTap {
public:
    // `listener` may be null: then the commands are the only key source and
    // listening needs no permission. `hotkey` answers the chosen key at the
    // moment of use.
    ControlInterface(std::unique_ptr<EventTap> listener, std::function<HotkeyOption()> hotkey);
    ~ControlInterface() override;

    bool hasListenAccess() override;
    bool requestListenAccess() override;
    bool start(Callback callback) override;
    void stop() override;
    std::uint64_t modifierFlags() const override;

    // Why a command did nothing.
    enum class Outcome { sent, alreadyInThatState, notListening };
    Outcome startDictation();
    Outcome stopDictation();
    Outcome toggleDictation();
    Outcome cancelDictation();

    bool isKeyDown() const { return keyDown_; }
    bool hasKeyListener() const { return listener_ != nullptr; }

private:
    void sendKey(bool down);

    std::unique_ptr<EventTap> listener_;
    std::function<HotkeyOption()> hotkey_;
    Callback callback_;
    bool running_ = false;
    bool keyDown_ = false;
    HotkeyOption pressedOption_ = HotkeyOption::rightOption;  // the key the press was sent for
};

}  // namespace wordlark
