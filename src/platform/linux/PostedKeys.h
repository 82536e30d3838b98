#pragma once
// The keys this process is about to post itself (the paste chord), so that
// the key listener can leave them out: our own Ctrl+V must not look like a
// press of a push-to-talk Control or Shift key.
//
// The poster announces each key event just before posting it; the listener
// takes an event out when it matches an announcement (same X key code and
// direction) that is not older than `window`. Each announcement matches one
// event only, and only events that come from a synthetic device may match,
// so a real keyboard's press in that moment still counts. Keys posted by
// other programs (a test harness, an accessibility tool) are never
// announced and arrive as a physical press does.
//
// Thread safety: any thread (the poster runs on the main queue, the
// listener on its own thread).

#include <deque>
#include <mutex>

namespace wordlark {

class PostedKeys {
public:
    // Seconds an announcement waits for its event before it is forgotten.
    static constexpr double window = 2.0;

    void announce(int keycode, bool pressed, double now);
    // True when the event matches a live announcement, which is used up.
    bool takeIfAnnounced(int keycode, bool pressed, double now);

    // The monotonic clock both sides use, in seconds.
    static double steadyNow();

private:
    struct Announcement {
        int keycode;
        bool pressed;
        double at;
    };
    std::mutex mutex_;
    std::deque<Announcement> announced_;
};

}  // namespace wordlark
