#include "platform/linux/ChordKeys.h"

#include <linux/input-event-codes.h>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace wordlark {
namespace {

using Transition = std::pair<unsigned, bool>;  // key code, pressed

TEST(ChordKeys, ReleaseEveryKeyThatWentDownInReverseOrder) {
    constexpr unsigned ctrl = KEY_LEFTCTRL, shift = KEY_LEFTSHIFT, v = KEY_V;
    const KeyChord paste{'v', true, false, false};
    const KeyChord terminalPaste{'v', true, true, false};
    struct Case {
        const char* name;
        KeyChord chord;
        int failingStep;  // index of the transition the sender refuses; -1 none
        std::vector<Transition> expected;
        bool result;
    };
    const Case cases[] = {
        {"Ctrl+V", paste, -1, {{ctrl, true}, {v, true}, {v, false}, {ctrl, false}}, true},
        {"Ctrl+Shift+V in a terminal", terminalPaste, -1,
         {{ctrl, true}, {shift, true}, {v, true}, {v, false}, {shift, false}, {ctrl, false}}, true},
        {"a refused modifier: no letter, both modifiers released", terminalPaste, 1,
         {{ctrl, true}, {shift, true}, {shift, false}, {ctrl, false}}, false},
        {"a refused first modifier is released", paste, 0, {{ctrl, true}, {ctrl, false}}, false},
        {"a refused letter press: the letter and Ctrl released", paste, 1,
         {{ctrl, true}, {v, true}, {v, false}, {ctrl, false}}, false},
        {"a refused letter release: Ctrl still released", paste, 2,
         {{ctrl, true}, {v, true}, {v, false}, {ctrl, false}}, false},
        {"a refused modifier release: the others still go", terminalPaste, 4,
         {{ctrl, true}, {shift, true}, {v, true}, {v, false}, {shift, false}, {ctrl, false}}, false},
    };
    for (const auto& c : cases) {
        std::vector<Transition> sent;
        const bool result = pressChord(c.chord, [&](unsigned code, bool pressed) {
            sent.emplace_back(code, pressed);
            return static_cast<int>(sent.size()) - 1 != c.failingStep;
        });
        EXPECT_EQ(sent, c.expected) << c.name;
        EXPECT_EQ(result, c.result) << c.name;
    }
}

TEST(ChordKeys, LettersAreTheKernelsKeyCodes) {
    EXPECT_EQ(letterKeyCode('a'), static_cast<unsigned>(KEY_A));
    EXPECT_EQ(letterKeyCode('v'), static_cast<unsigned>(KEY_V));
    EXPECT_EQ(letterKeyCode('z'), static_cast<unsigned>(KEY_Z));
}

}  // namespace
}  // namespace wordlark
