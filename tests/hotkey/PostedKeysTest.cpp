// The record of keys we post ourselves, which the key listener leaves out.

#include "platform/linux/PostedKeys.h"

#include <gtest/gtest.h>

#include <vector>

namespace wordlark {
namespace {

struct Event {
    int keycode;
    bool pressed;
    double at;
};

TEST(PostedKeys, TakesOutOnlyAnnouncedEventsOnceAndWhileFresh) {
    // Announced at 10 s: Control_L (37) down, V (55) down and up, Control_L up.
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::vector<bool> takenOut;
    };
    const Case cases[] = {
        {"our paste chord", {{37, true, 10.01}, {55, true, 10.01}, {55, false, 10.02}, {37, false, 10.02}},
         {true, true, true, true}},
        {"a second press of the same key is the user's", {{37, true, 10.01}, {37, true, 10.5}}, {true, false}},
        {"another key, or the other direction", {{50, true, 10.01}, {55, false, 10.01}, {55, false, 10.02}},
         {false, true, false}},
        {"too late: forgotten", {{37, true, 10 + PostedKeys::window + 0.1}}, {false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PostedKeys posted;
        for (auto [keycode, pressed] : {std::pair{37, true}, {55, true}, {55, false}, {37, false}}) {
            posted.announce(keycode, pressed, 10);
        }
        std::vector<bool> takenOut;
        for (const auto& e : c.events) takenOut.push_back(posted.takeIfAnnounced(e.keycode, e.pressed, e.at));
        EXPECT_EQ(takenOut, c.takenOut);
    }
}

}  // namespace
}  // namespace wordlark
