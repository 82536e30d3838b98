#pragma once
// The key listener of an X11 session: XInput2 raw key events of all master
// devices, selected on the root window. Raw events reach every client that
// selects them, whichever window has focus and even while another client
// grabs the keyboard; nothing is grabbed or swallowed.
//
// X key codes are translated through their keysyms (rebuilt when the
// keyboard mapping changes); the Caps Lock state comes from XKB state
// notifications. "Input Monitoring" here means: the display opens, XInput
// 2.1 or later is there and the server accepts the selection.
//
// Key events that this process posted itself through XTest (announced in
// `postedKeys`) are left out; keys that other programs post through XTest
// are reported like any other.
//
// Threading: start() and stop() on one thread (the main queue). The listener
// runs on its own thread with its own display connection and calls the
// callback there. hasListenAccess() and modifierFlags() from any thread.

#include "platform/EventTap.h"
#include "platform/linux/PostedKeys.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace wordlark {

class X11EventTap final : public EventTap {
public:
    // `displayName` empty: the display named by the session ($DISPLAY).
    explicit X11EventTap(std::string displayName = {}, std::shared_ptr<PostedKeys> postedKeys = nullptr);
    ~X11EventTap() override;
    X11EventTap(const X11EventTap&) = delete;
    X11EventTap& operator=(const X11EventTap&) = delete;

    bool hasListenAccess() override;
    bool requestListenAccess() override { return hasListenAccess(); }
    bool start(Callback callback) override;
    void stop() override;
    std::uint64_t modifierFlags() const override { return flags_.load(std::memory_order_relaxed); }

    struct Listener;  // the display connection and translation state

private:
    std::string displayName_;
    std::shared_ptr<PostedKeys> postedKeys_;
    std::unique_ptr<Listener> listener_;
    std::thread thread_;
    std::atomic<std::uint64_t> flags_{0};
};

}  // namespace wordlark
