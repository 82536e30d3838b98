// The Linux backends behind the settings window: the autostart entry, the
// updater, the parsing of recorded shortcuts and the synced store moving to
// the folder the user chose.

#include "platform/linux/FileCloudKeyValueStore.h"
#include "platform/linux/FileUtil.h"
#include "platform/linux/LinuxUpdater.h"
#include "platform/linux/X11ShortcutRegistry.h"
#include "platform/linux/XdgLoginItem.h"
#include "preferences/MemoryDefaultsStore.h"
#include "support/FakeWorkspace.h"
#include "support/TempDir.h"
#include "support/VirtualDispatcher.h"

#include "preferences/Preferences.h"

#include <gtest/gtest.h>

#include <fstream>

namespace wordlark {
namespace {

TEST(XdgLoginItem, EnablingWritesAnAutostartEntryAndDisablingRemovesIt) {
    testing::TempDir dir;
    XdgLoginItem item(dir / "autostart", "/opt/Word lark/bin/wordlark");
    EXPECT_FALSE(item.isEnabled());
    auto changed = item.setEnabled(true);
    ASSERT_TRUE(changed) << changed.error().message;  // makes the missing folder
    EXPECT_TRUE(item.isEnabled());
    auto entry = readWholeFile(dir / "autostart" / "wordlark.desktop");
    ASSERT_TRUE(entry);
    EXPECT_NE(entry->find("[Desktop Entry]\nType=Application\n"), std::string::npos);
    EXPECT_NE(entry->find("\nExec=\"/opt/Word lark/bin/wordlark\"\n"), std::string::npos);

    changed = item.setEnabled(false);
    ASSERT_TRUE(changed) << changed.error().message;
    EXPECT_FALSE(item.isEnabled());
    EXPECT_TRUE(item.setEnabled(false));  // already off
}

TEST(XdgLoginItem, AnEntryTheUserHidOrDisabledCountsAsOff) {
    for (const char* line : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
        testing::TempDir dir;
        XdgLoginItem item(dir.path(), "/usr/bin/wordlark");
        std::ofstream(dir / "wordlark.desktop") << "[Desktop Entry]\nExec=wordlark\n" << line << "\n";
        EXPECT_FALSE(item.isEnabled()) << line;
    }
}

TEST(XdgLoginItem, ExecValueEscapesWhatTheShellAndFieldCodesWouldRead) {
    struct Case {
        const char* path;
        std::optional<std::string> exec;
    };
    const Case cases[] = {
        {"/usr/bin/wordlark", "\"/usr/bin/wordlark\""},
        {"/home/a$b/`x`/wordlark", "\"/home/a\\\\$b/\\\\`x\\\\`/wordlark\""},
        {"/tmp/q\"uote\\/100%/w", "\"/tmp/q\\\\\"uote\\\\\\\\/100%%/w\""},
        {"/tmp/line\nbreak", std::nullopt},
    };
    for (auto& c : cases) EXPECT_EQ(XdgLoginItem::execValue(c.path), c.exec) << c.path;
}

TEST(XdgLoginItem, AFailedWriteIsReported) {
    testing::TempDir dir;
    std::ofstream(dir / "autostart") << "a file where the folder should be";
    XdgLoginItem item(dir / "autostart", "/usr/bin/wordlark");
    auto changed = item.setEnabled(true);
    ASSERT_FALSE(changed);
    EXPECT_FALSE(changed.error().message.empty());
    EXPECT_FALSE(item.isEnabled());
}

TEST(LinuxUpdater, ChecksOpenTheReleasesPage) {
    testing::FakeWorkspace workspace;
    LinuxUpdater updater(workspace, "https://example.org/releases");
    updater.checkForUpdates();
    EXPECT_EQ(workspace.openedURLs, std::vector<std::string>{"https://example.org/releases"});
}

TEST(FileCloudKeyValueStore, MovingToAnotherFolderReadsItsValuesWithoutAnnouncingThem) {
    testing::TempDir dir;
    NotificationCenter center;
    int announced = 0;
    auto token = center.addObserver(notifications::cloudStoreDidChangeExternally, nullptr,
                                    [&](const Notification&) { ++announced; });
    std::filesystem::create_directories(dir / "a");
    std::filesystem::create_directories(dir / "b");
    FileCloudKeyValueStore(dir / "b", center, {"other", dir / "state-other", {}},
                           FileCloudKeyValueStore::Threading::synchronous)
        .setObject("theme", PropertyValue("dark"));

    FileCloudKeyValueStore store(std::nullopt, center, {"this", dir / "state", {}},
                                 FileCloudKeyValueStore::Threading::synchronous);
    EXPECT_FALSE(store.isAvailable());
    store.setFolder(dir / "a");
    store.setObject("listeningLabel", PropertyValue("Speak"));
    store.setFolder(dir / "b");
    EXPECT_TRUE(store.isAvailable());
    EXPECT_EQ(store.dictionaryRepresentation(), (PropertyDictionary{{"theme", PropertyValue("dark")}}));
    store.setFolder(std::nullopt);
    EXPECT_FALSE(store.isAvailable());
    EXPECT_FALSE(store.objectForKey("theme").has_value());
    EXPECT_EQ(announced, 0);
    center.removeObserver(token);
}

TEST(X11ShortcutRegistry, ParsesOneRecordedChord) {
    // The X protocol's modifier masks and keysyms (the X headers' macros
    // collide with the test framework's names).
    constexpr unsigned ShiftMask = 1 << 0, ControlMask = 1 << 2, Mod1Mask = 1 << 3, Mod4Mask = 1 << 6;
    constexpr unsigned long XK_t = 0x74, XK_plus = 0x2b, XK_comma = 0x2c, XK_space = 0x20;
    constexpr unsigned long XK_F5 = 0xffc2, XK_F12 = 0xffc9, XK_Next = 0xff56;
    struct Case {
        const char* text;
        std::optional<X11KeyChord> chord;
    };
    const Case cases[] = {
        {"Ctrl+Alt+T", X11KeyChord{ControlMask | Mod1Mask, XK_t}},
        {"Meta+Shift+F5", X11KeyChord{Mod4Mask | ShiftMask, XK_F5}},
        {"Ctrl++", X11KeyChord{ControlMask, XK_plus}},
        {"Alt+,", X11KeyChord{Mod1Mask, XK_comma}},
        {"Ctrl+Space", X11KeyChord{ControlMask, XK_space}},
        {"Shift+PgDown", X11KeyChord{ShiftMask, XK_Next}},
        {"F12", X11KeyChord{0, XK_F12}},
        {"", std::nullopt},
        {"Ctrl+", std::nullopt},
        {"Ctrl+A, Ctrl+B", std::nullopt},
        {"Ctrl+NoSuchKey", std::nullopt},
    };
    for (auto& c : cases) EXPECT_EQ(parseKeyChord(c.text), c.chord) << c.text;
}

TEST(X11ShortcutRegistry, TheFileShortcutIsKeptInThePreferences) {
    NotificationCenter center;
    MemoryDefaultsStore store(center);
    testing::VirtualDispatcher dispatcher;
    // No display here: shortcuts are still stored.
    X11ShortcutRegistry registry(store, dispatcher.mainQueue(), ":no-such-display");
    EXPECT_FALSE(registry.isAvailable());
    registry.setShortcut("showTranscribeFile", "Ctrl+Alt+T");
    EXPECT_EQ(store.stringForKey(keys::transcribeFileShortcut), "Ctrl+Alt+T");
    EXPECT_EQ(registry.shortcut("showTranscribeFile"), "Ctrl+Alt+T");
    registry.setShortcut("showTranscribeFile", std::nullopt);
    EXPECT_FALSE(store.objectForKey(keys::transcribeFileShortcut).has_value());
}

}  // namespace
}  // namespace wordlark
