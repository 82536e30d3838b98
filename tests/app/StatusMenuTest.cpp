#include "app/StatusMenu.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace wordlark {
namespace {

// The menu as lines: "---" for separators, "[x]" for checked items, "(off)"
// for disabled ones, " [keys]" for a shortcut.
std::vector<std::string> render(const std::vector<MenuEntry>& menu) {
    std::vector<std::string> lines;
    for (auto& entry : menu) {
        if (entry.kind == MenuEntry::Kind::separator) {
            lines.push_back("---");
            continue;
        }
        std::string line = entry.checked ? "[x] " + entry.title : entry.title;
        if (!entry.enabled) line += " (off)";
        if (!entry.shortcut.empty()) line += " [" + entry.shortcut + "]";
        lines.push_back(line);
    }
    return lines;
}

TEST(StatusMenu, ItemsForTheMainStates) {
    StatusMenuState ready;
    // The status line comes localized; the menu shows it as it is.
    ready.statusText = "Hold down Right Alt to transcribe";
    ready.defaultInputDeviceName = "Built-in";
    ready.availableMicrophones = {{"usb-1", "USB Mic"}};
    ready.selectedMicrophoneID = "usb-1";
    ready.hasLastTranscription = true;

    const std::vector<std::string> tail = {
        "Transcribe audio/video file…", "---", "Check for Updates…", "---", "Language", "Settings…", "About…", "---",
        "Quit"};
    auto withTail = [&](std::vector<std::string> head) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };

    struct Case {
        const char* name;
        StatusMenuState state;
        std::vector<std::string> expected;
    };
    std::vector<Case> cases;
    cases.push_back({"ready", ready,
                     withTail({"Hold down Right Alt to transcribe (off)", "---", "Microphone (off)",
                               "System Default (Built-in)", "[x] USB Mic", "---", "Copy Last Transcription"})});
    {
        auto s = ready;
        s.statusText = "Loading model…";
        s.hasLastTranscription = false;
        s.defaultInputDeviceName.reset();
        s.selectedMicrophoneID.reset();
        cases.push_back({"loading, nothing transcribed", s,
                         withTail({"Loading model… (off)", "---", "Microphone (off)", "[x] System Default",
                                   "USB Mic", "---", "Copy Last Transcription (off)"})});
    }
    {
        auto s = ready;
        s.statusText = "Speech model failed to load";
        s.copyLastTranscriptionMenuEnabled = false;
        cases.push_back({"load error, copy item hidden", s,
                         withTail({"Speech model failed to load (off)", "---", "Microphone (off)",
                                   "System Default (Built-in)", "[x] USB Mic", "---"})});
    }
    {
        auto s = ready;
        s.statusText = "Listening…";
        s.microphonePermissionMissing = true;
        s.inputMonitoringMissing = true;
        s.microphoneUnavailable = true;
        s.needsSetup = true;
        s.availableMicrophones.clear();
        s.selectedMicrophoneID.reset();
        cases.push_back({"missing permissions, no microphones", s,
                         withTail({"Listening… (off)", "---", "Microphone access needed. Click to enable.", "---",
                                   "Input Monitoring needed. Click to enable.", "---",
                                   "Microphone unavailable on this computer. (off)", "---", "Finish Setup…", "---",
                                   "Microphone (off)", "[x] System Default (Built-in)", "---",
                                   "Copy Last Transcription"})});
    }
    {
        auto s = ready;
        s.transcribeFileShortcut = "Ctrl+Alt+T";
        auto expected = withTail({"Hold down Right Alt to transcribe (off)", "---", "Microphone (off)",
                                  "System Default (Built-in)", "[x] USB Mic", "---", "Copy Last Transcription"});
        *std::find(expected.begin(), expected.end(), "Transcribe audio/video file…") =
            "Transcribe audio/video file… [Ctrl+Alt+T]";
        cases.push_back({"the file window's shortcut beside its item", s, expected});
    }
    for (auto& c : cases) EXPECT_EQ(render(buildStatusMenu(c.state)), c.expected) << c.name;
}

// Outside X11 the line under the status says where the push-to-talk key
// comes from; where it is the desktop's key binding, an item leads to the
// help page's section on binding one. An X11 menu stays as it was.
TEST(StatusMenu, SaysWhereThePushToTalkKeyComesFromOutsideX11) {
    struct Case {
        const char* name;
        KeySource source;
        std::vector<std::string> head;
    };
    const Case cases[] = {
        {"X11", KeySource::x11, {"Idle (off)", "---"}},
        {"evdev", KeySource::evdev, {"Idle (off)", "Push-to-talk key: Input devices (evdev) (off)", "---"}},
        {"key binding", KeySource::controlInterface,
         {"Idle (off)", "Push-to-talk key: Your desktop’s key binding (off)", "How to Bind a Key…", "---"}},
    };
    for (const auto& c : cases) {
        StatusMenuState state;
        state.statusText = "Idle";
        state.keySource = c.source;
        const auto menu = buildStatusMenu(state);
        auto lines = render(menu);
        lines.resize(c.head.size());
        EXPECT_EQ(lines, c.head) << c.name;
        const bool offersHelp = std::any_of(menu.begin(), menu.end(), [](const MenuEntry& entry) {
            return entry.action == MenuAction::showKeyBindingHelp && entry.enabled;
        });
        EXPECT_EQ(offersHelp, c.source == KeySource::controlInterface) << c.name;
    }
}

TEST(StatusMenu, LanguageSubmenuHasTwelveRowsWithOneCheck) {
    StatusMenuState state;
    for (std::optional<std::string> code : {std::optional<std::string>(), std::optional<std::string>("ja")}) {
        state.selectedLanguageCode = code;
        auto menu = buildStatusMenu(state);
        auto language = std::find_if(menu.begin(), menu.end(), [](auto& e) { return e.title == "Language"; });
        ASSERT_NE(language, menu.end());
        ASSERT_EQ(language->submenu.size(), 12u);
        int checked = 0;
        for (auto& row : language->submenu) {
            if (row.checked) {
                ++checked;
                EXPECT_EQ(row.representedObject, code);
            }
        }
        EXPECT_EQ(checked, 1);
        EXPECT_EQ(language->submenu.front().title, "Auto-detect");
        EXPECT_EQ(language->submenu.back().title, "Russian");
    }
}

// Device names are the user's: the Linux wording of our texts never
// touches them ("Dock" would otherwise become "taskbar").
TEST(StatusMenu, MicrophoneNamesKeepTheirWords) {
    StatusMenuState state;
    state.statusText = "Listening…";
    state.defaultInputDeviceName = "Studio Dock";
    state.availableMicrophones = {{"usb-1", "Mac Dock Mic"}};
    auto menu = buildStatusMenu(state);
    std::vector<std::string> titles;
    for (auto& entry : menu) titles.push_back(entry.title);
    EXPECT_THAT(titles, ::testing::Contains("System Default (Studio Dock)"));
    EXPECT_THAT(titles, ::testing::Contains("Mac Dock Mic"));
}

}  // namespace
}  // namespace wordlark
