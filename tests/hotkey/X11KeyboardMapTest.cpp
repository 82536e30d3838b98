// The AltGr question against a real X server (Xvfb), switching its layout
// with setxkbmap as a user would.

#include "platform/linux/X11KeyboardMap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace wordlark {
namespace {

bool x11Missing() {
    const char* missing = std::getenv("WORDLARK_DESKTOP_MISSING");
    return missing && std::string(missing).find("x11") != std::string::npos;
}

TEST(X11KeyboardMap, RightAltIsAltGrOnAGermanLayoutOnly) {
    if (x11Missing()) GTEST_SKIP() << "no X server could be started for this test";
    if (std::system("command -v setxkbmap >/dev/null") != 0) GTEST_SKIP() << "setxkbmap is not installed";
    struct Case {
        const char* layout;
        HotkeyOption option;
        bool altGr;
    };
    const Case cases[] = {
        {"de", HotkeyOption::rightOption, true},  {"de", HotkeyOption::leftOption, false},
        {"de", HotkeyOption::rightControl, false}, {"de", HotkeyOption::f5, false},
        {"fr", HotkeyOption::rightOption, true},  {"us", HotkeyOption::rightOption, false},
        {"us", HotkeyOption::leftOption, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " " + std::string(rawValue(c.option)));
        ASSERT_EQ(std::system((std::string("setxkbmap ") + c.layout).c_str()), 0);
        EXPECT_EQ(isAltGrInActiveLayout(c.option), std::optional<bool>(c.altGr));
    }
    std::system("setxkbmap us");
}

TEST(X11KeyboardMap, NoDisplayIsNoAnswer) {
    EXPECT_EQ(isAltGrInActiveLayout(HotkeyOption::rightOption, ":4095"), std::nullopt);
}

}  // namespace
}  // namespace wordlark
