// Delivery through the real backends in a desktop session: AT-SPI reads a
// Qt line edit of another process, the Qt clipboard is saved and restored,
// and XTest presses the paste keys.

#include "dispatch/ThreadDispatcher.h"
#include "platform/linux/AtspiAccessibilityReader.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/linux/XTestEventPoster.h"
#include "platform/qt/QtMainQueue.h"
#include "platform/qt/QtPasteboard.h"
#include "preferences/MemoryDefaultsStore.h"
#include "support/QtEventWait.h"
#include "support/TempDir.h"
#include "text/TextInjectionService.h"

#include <QApplication>
#include <QClipboard>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <fstream>
#include <functional>
#include <iostream>

namespace wordlark::testing {
namespace {

// Waits for the window manager (it starts beside the X server), so that
// the target window is managed and can be activated.
void waitForWindowManager() {
    if (const char* missing = std::getenv("WORDLARK_DESKTOP_MISSING"); missing && std::strstr(missing, "wm")) return;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const char* name = "_NET_SUPPORTING_WM_CHECK";
    auto* atom = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    for (int i = 0; atom && i < 100; ++i) {
        auto* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
        bool present = reply && xcb_get_property_value_length(reply) >= 4;
        std::free(reply);
        if (present) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::free(atom);
    xcb_disconnect(connection);
}

std::string missingComponent() {
    const char* missing = std::getenv("WORDLARK_DESKTOP_MISSING");
    std::string list = missing ? missing : "x11 atspi (not run inside the test desktop)";
    for (const char* needed : {"x11", "atspi"}) {
        if (list.find(needed) != std::string::npos) return list;
    }
    return "";
}

TEST(InjectionSystem, DeliversIntoAnotherApplicationsLineEditAndKeepsTheClipboard) {
    if (auto missing = missingComponent(); !missing.empty()) GTEST_SKIP() << "desktop lacks: " << missing;

    int argc = 1;
    char name[] = "injection_system_tests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    waitForWindowManager();
    QProcess target;
    target.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    target.start(INJECTION_TARGET_PATH, {});
    std::string output;
    auto sawLine = [&](const std::string& line) {
        output += target.readAllStandardOutput().toStdString();
        return output.find(line + "\n") != std::string::npos;
    };
    if (!runUntil([&] { return sawLine("ready"); }, 5)) {
        // The window manager did not give the new window focus; ask it.
        std::cerr << "target not focused after 5 s; activating it with xdotool\n";
        QProcess::execute("xdotool", {"search", "--sync", "--name", "Wordlark injection target", "windowactivate",
                                      "--sync", "%@"});
    }
    ASSERT_TRUE(runUntil([&] { return sawLine("ready"); }, 20)) << "target output: " << output;

    QtMainQueue mainQueue;
    dispatch::ThreadDispatcher dispatcher(mainQueue, 1);
    NotificationCenter center;
    MemoryDefaultsStore store(center);
    Preferences preferences(store);
    store.setBool(keys::smartInsertionDebugLogging, true);
    TempDir logs;
    AtspiAccessibilityReader accessibility;
    ASSERT_TRUE(accessibility.isAvailable());
    LinuxWorkspace workspace(&accessibility, WORDLARK_SOURCE_DIR "/resources/help/permissions.html");
    XTestEventPoster poster([&] { return workspace.frontmostIsTerminal(); });
    ASSERT_TRUE(poster.hasPostAccess());
    QtPasteboard pasteboard;
    TextInjectionService service(
        {dispatcher, center, preferences, accessibility, workspace, pasteboard, poster, logs.path()});

    // The target's accessibility bridge registers a moment after it shows.
    ASSERT_TRUE(runUntil([&] { return accessibility.focusedElement() != nullptr; }, 20));
    EXPECT_EQ(workspace.frontmostBundleIdentifier(), "wordlark-injection-target");
    EXPECT_FALSE(workspace.frontmostIsTerminal());

    // The target owns the clipboard: its content is read across the X
    // selection, without the protocol's own targets.
    auto before = pasteboard.items();
    ASSERT_EQ(before.size(), 1u);
    std::vector<std::string> types;
    for (const auto& r : before[0].representations) types.push_back(r.type);
    EXPECT_EQ(types, (std::vector<std::string>{"text/plain", "application/x-wordlark-test"}));
    // Read off the main thread, it is the same content.
    std::optional<std::optional<std::vector<PasteboardItem>>> readAside;
    pasteboard.readItems([&](std::optional<std::vector<PasteboardItem>> items) { readAside = std::move(items); });
    ASSERT_TRUE(runUntil([&] { return readAside.has_value(); }, 5));
    EXPECT_EQ(*readAside, std::optional(before));

    // The user's clipboard comes back once the target has fetched the text.
    auto deliver = [&](const std::string& text, const std::string& expectedLine) {
        output.clear();
        service.insertText(text);
        auto insertedAt = std::chrono::steady_clock::now();
        bool landed = runUntil([&] { return sawLine(expectedLine); }, 10);
        // Past the placeholder learning (0.9 s).
        runUntil([&] { return std::chrono::steady_clock::now() - insertedAt > std::chrono::milliseconds(1200); }, 5);
        return landed;
    };
    std::string text = service.adjustForSmartInsertion("this is new");
    EXPECT_EQ(text, " This is new");
    EXPECT_TRUE(deliver(text, "text: Hello world. This is new")) << "target output: " << output;
    EXPECT_EQ(pasteboard.items(), before);
    EXPECT_FALSE(service.lastProbe()) << "learning ran and found the old text still there";
    EXPECT_FALSE(preferences.smartInsertionLearnedPlaceholders());

    // A target that fetches the clipboard 1.5 s after the paste keys still
    // pastes the text, not the clipboard that comes back afterwards.
    output.clear();
    target.write("slow paste 1500\n");
    ASSERT_TRUE(runUntil([&] { return sawLine("slow"); }, 10)) << "target output: " << output;
    EXPECT_TRUE(deliver(" again", "text: Hello world. This is new again")) << "target output: " << output;
    EXPECT_TRUE(runUntil([&] { return pasteboard.items() == before; }, 5));

    // A clipboard owner that never answers (a hung application): the main
    // thread goes on, the dictation is pasted after at most a second, and
    // stays on the clipboard instead of an empty one.
    {
        xcb_connection_t* hung = xcb_connect(nullptr, nullptr);
        ASSERT_FALSE(xcb_connection_has_error(hung));
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(hung)).data;
        const xcb_window_t window = xcb_generate_id(hung);
        xcb_create_window(hung, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
        auto* clipboard = xcb_intern_atom_reply(hung, xcb_intern_atom(hung, 0, 9, "CLIPBOARD"), nullptr);
        ASSERT_NE(clipboard, nullptr);
        xcb_set_selection_owner(hung, window, clipboard->atom, XCB_CURRENT_TIME);
        auto* owner = xcb_get_selection_owner_reply(hung, xcb_get_selection_owner(hung, clipboard->atom), nullptr);
        ASSERT_NE(owner, nullptr);
        EXPECT_EQ(owner->owner, window);
        std::free(owner);
        std::free(clipboard);
        // Once this process has seen that it lost the clipboard.
        ASSERT_TRUE(runUntil([] { return !QGuiApplication::clipboard()->ownsClipboard(); }, 5));

        // The longest the main thread went without running its timer.
        auto last = std::chrono::steady_clock::now();
        std::chrono::steady_clock::duration longest{};
        QTimer heartbeat;
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            const auto now = std::chrono::steady_clock::now();
            longest = std::max(longest, now - last);
            last = now;
        });
        heartbeat.start(20);
        EXPECT_TRUE(deliver(" hung", "text: Hello world. This is new again hung")) << "target output: " << output;
        heartbeat.stop();
        EXPECT_LT(std::chrono::duration<double>(longest).count(), 0.5) << "the main thread was held up";
        EXPECT_EQ(pasteboard.string(), " hung") << "the dictation stays on the clipboard";
        xcb_disconnect(hung);
    }

    if (HasFailure()) {
        std::ifstream log(logs.path() / "smart-insertion.log");
        std::cerr << "smart-insertion.log:\n" << log.rdbuf() << "\n";
    }
    target.closeWriteChannel();
    if (!target.waitForFinished(5000)) target.kill();
}

}  // namespace
}  // namespace wordlark::testing
