#include "platform/linux/PostedKeys.h"

#include <algorithm>
#include <chrono>

namespace wordlark {

void PostedKeys::announce(int keycode, bool pressed, double now) {
    std::lock_guard lock(mutex_);
    while (!announced_.empty() && now - announced_.front().at > window) announced_.pop_front();
    announced_.push_back({keycode, pressed, now});
}

bool PostedKeys::takeIfAnnounced(int keycode, bool pressed, double now) {
    std::lock_guard lock(mutex_);
    while (!announced_.empty() && now - announced_.front().at > window) announced_.pop_front();
    auto match = std::find_if(announced_.begin(), announced_.end(), [&](const Announcement& a) {
        return a.keycode == keycode && a.pressed == pressed;
    });
    if (match == announced_.end()) return false;
    announced_.erase(match);
    return true;
}

double PostedKeys::steadyNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace wordlark
