// Start-up and the observers around the dictation controller, with every
// collaborator faked, on the virtual clock.

#include "app/AppDelegate.h"

#include "DictationFakes.h"
#include "platform/ShortcutRegistry.h"
#include "platform/Updater.h"
#include "preferences/ICloudSyncService.h"
#include "preferences/MemoryDefaultsStore.h"
#include "preferences/Preferences.h"
#include "support/Capture.h"
#include "support/FakeEventTap.h"
#include "support/FakeMicrophoneHardware.h"
#include "support/MemoryCloudStore.h"
#include "support/VirtualDispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace wordlark {
namespace {

using namespace testing::app;

struct FakeStatusItem final : StatusItemHost {
    bool created = false;
    int menus = 0;
    std::vector<MenuEntry> lastMenu;
    void create() override { created = true; }
    bool exists() const override { return created; }
    std::string icon;
    void setIcon(const std::string& name) override { icon = name; }
    void setMenu(const std::vector<MenuEntry>& menu) override {
        ++menus;
        lastMenu = menu;
    }
    void setStatusLine(const std::string&) override {}
    void setChecked(MenuAction, const std::optional<std::string>&) override {}
};

struct FakeWindows final : WindowHost {
    int wizards = 0;
    SetupWizardCallbacks callbacks;
    void showSettings(int) override {}
    void showAbout() override {}
    void showTranscribeFile() override {}
    void showSetupWizard(SetupWizardCallbacks c) override {
        ++wizards;
        callbacks = std::move(c);
    }
    void quit() override {}
};

struct FakeLoader final : ModelLoader {
    explicit FakeLoader(Calls& calls) : calls(calls) {}
    Calls& calls;
    bool downloaded = true;
    std::vector<std::function<void()>> waiting;
    bool isModelDownloaded() override { return downloaded; }
    void ensureLoaded(std::function<void()> callback) override {
        calls.push_back("model.ensureLoaded");
        waiting.push_back(std::move(callback));
    }
    std::optional<std::string> loadError() const override { return std::nullopt; }
    void setOnLoadError(std::function<void(const std::string&)>) override {}
};

struct NullUpdater final : Updater {
    void checkForUpdates() override {}
};

struct NullShortcuts final : ShortcutRegistry {
    std::optional<std::string> shortcut(const std::string&) override { return std::nullopt; }
    void setShortcut(const std::string&, std::optional<std::string>) override {}
    void onKeyDown(const std::string&, std::function<void()>) override {}
};

struct StartupFixture : ::testing::Test {
    Calls calls;
    wordlark::testing::VirtualDispatcher dispatcher;
    NotificationCenter center;
    MemoryDefaultsStore store{center};
    Preferences preferences{store};
    wordlark::testing::FakeEventTap tap;
    FakeMediaAuthorization microphone{calls};
    FakeWorkspace workspace{calls};
    FakePasteboard pasteboard{calls};
    FakeSoundPlayer sounds{calls};
    FakeAudioCapture capture{calls};
    FakeSpeechService whisper{calls};
    FakePostprocessing postprocessing{calls};
    FakeCancelPhrases cancelPhrases;
    FakeTextDelivery textInjection{calls};
    FakeRecordingIndicator overlay{calls};
    FakeAlertPresenter alerts{calls};
    FakeStatusItem statusItem;
    FakeWindows windows;
    FakeLoader loader{calls};
    wordlark::testing::FakeMicrophoneHardware microphones{{{"usb-1", "USB Mic"}}};
    wordlark::testing::MemoryCloudStore cloud{center};
    wordlark::testing::CapturingUnifiedLog log;
    iCloudSyncService sync{dispatcher.mainQueue(), center, store, cloud, log};
    NullUpdater updater;
    NullShortcuts shortcuts;
    KeySource keySource = KeySource::x11;
    std::unique_ptr<AppDelegate> app;

    void launch() {
        app = std::make_unique<AppDelegate>(
            AppServices{dispatcher, center, preferences, tap, microphone, workspace, pasteboard, sounds, capture,
                        whisper, postprocessing, cancelPhrases, textInjection, overlay, alerts},
            AppShellServices{microphones, statusItem, windows, loader, sync, updater, shortcuts, keySource});
        app->applicationDidFinishLaunching();
        dispatcher.runUntilIdle();
    }
    std::size_t indexOf(const std::string& call) const {
        return static_cast<std::size_t>(std::find(calls.begin(), calls.end(), call) - calls.begin());
    }
};

// Where the desktop's key binding is the push-to-talk key, the tray's status
// line asks for the binding rather than a key nothing hears, and its menu
// leads to the help page's section on binding one.
TEST_F(StartupFixture, WithTheDesktopsKeyBindingTheTrayAsksForItAndLeadsToItsHelp) {
    struct Case {
        KeySource source;
        const char* idle;
    };
    const Case cases[] = {{KeySource::x11, "Hold down Right Alt to transcribe"},
                          {KeySource::evdev, "Hold down Right Alt to transcribe"},
                          {KeySource::controlInterface, "Press your desktop’s key binding to transcribe"}};
    preferences.setHotkeyOption(HotkeyOption::rightOption);
    for (const auto& c : cases) {
        keySource = c.source;
        launch();
        EXPECT_EQ(app->menu().statusText(), c.idle);
        EXPECT_EQ(app->menu().statusMenuState().keySource, c.source);
        calls.clear();
        app->menu().performMenuAction(MenuAction::showKeyBindingHelp, std::nullopt);
        EXPECT_EQ(calls, Calls{std::string("open ") + helpPages::keyBindings});
        app.reset();
    }
}

TEST_F(StartupFixture, InterruptedWizardOpensTheWizardAgainEvenWhenAllIsInPlace) {
    preferences.setSetupWizardInProgress(true);
    launch();
    EXPECT_EQ(windows.wizards, 1);
    EXPECT_FALSE(app->startup().engineStarted());
    EXPECT_TRUE(app->startup().isWizardFlow());
}

TEST_F(StartupFixture, ModelOnDiskStartsLoadingBeforeTheEngineAndTheEngineJoinsThatLoad) {
    launch();
    ASSERT_TRUE(app->startup().engineStarted());
    EXPECT_EQ(windows.wizards, 0);
    auto first = indexOf("model.ensureLoaded");
    ASSERT_LT(first, calls.size());
    EXPECT_LT(first, indexOf("overlay.modelLoading"));
    EXPECT_EQ(loader.waiting.size(), 2u);  // the service runs one load for both
    EXPECT_TRUE(statusItem.created);
    EXPECT_EQ(tap.startCount, 1);
}

TEST_F(StartupFixture, SetupDismissedAfterAppReadyOnlyRebuildsTheMenu) {
    loader.downloaded = false;
    launch();
    ASSERT_EQ(windows.wizards, 1);
    windows.callbacks.onAppReady();
    dispatcher.runUntilIdle();
    ASSERT_TRUE(app->startup().engineStarted());
    int menus = statusItem.menus;
    int taps = tap.startCount;
    windows.callbacks.onSetupDismissed();
    dispatcher.runUntilIdle();
    EXPECT_EQ(statusItem.menus, menus + 1);
    EXPECT_EQ(tap.startCount, taps);
    EXPECT_FALSE(preferences.setupWizardInProgress());
    EXPECT_FALSE(app->startup().isWizardFlow());
}

TEST_F(StartupFixture, OnlyAHotkeyChangeRestartsTheTapAndTurningTheCopyItemOffForgetsTheText) {
    launch();
    int taps = tap.startCount;
    preferences.setTheme(ThemePreference::light);
    dispatcher.runUntilIdle();
    EXPECT_EQ(tap.startCount, taps);
    preferences.setHotkeyOption(HotkeyOption::f5);
    dispatcher.runUntilIdle();
    EXPECT_EQ(tap.startCount, taps + 1);

    app->dictation().setLastTranscription("hello");
    preferences.setCopyLastTranscriptionMenuEnabled(false);
    dispatcher.runUntilIdle();
    EXPECT_FALSE(app->dictation().lastTranscription());
    auto hasCopyItem = [&] {
        return std::any_of(statusItem.lastMenu.begin(), statusItem.lastMenu.end(),
                           [](const MenuEntry& e) { return e.isCopyLastTranscription; });
    };
    EXPECT_FALSE(hasCopyItem());
    preferences.setCopyLastTranscriptionMenuEnabled(true);
    dispatcher.runUntilIdle();
    EXPECT_FALSE(app->dictation().lastTranscription());
    EXPECT_TRUE(hasCopyItem());
}

TEST_F(StartupFixture, TheMenuFollowsTheFirstTranscriptionAndTheFileWindowShortcut) {
    launch();
    auto item = [&](auto pick) {
        auto found = std::find_if(statusItem.lastMenu.begin(), statusItem.lastMenu.end(), pick);
        return found == statusItem.lastMenu.end() ? MenuEntry{} : *found;
    };
    auto copyItem = [&] { return item([](const MenuEntry& e) { return e.isCopyLastTranscription; }); };
    auto fileItem = [&] { return item([](const MenuEntry& e) { return e.action == MenuAction::showTranscribeFile; }); };
    ASSERT_TRUE(copyItem().isCopyLastTranscription);
    EXPECT_FALSE(copyItem().enabled);
    EXPECT_EQ(fileItem().shortcut, "");

    // A whole dictation: the copy item becomes usable without reopening anything.
    tap.flagsChanged(61, eventflags::alternate);
    dispatcher.advance(0);
    capture.finishStart(dictation::CaptureStartResult::started);
    dispatcher.advance(1);
    tap.flagsChanged(61, 0);
    dispatcher.advance(0);
    capture.finishStop(dictation::Samples(32000, 0.1f));
    dispatcher.runUntilIdle();
    whisper.answer("hello");
    dispatcher.runUntilIdle();
    EXPECT_TRUE(copyItem().enabled);

    preferences.setTranscribeFileShortcut("Ctrl+Alt+T");
    dispatcher.runUntilIdle();
    EXPECT_EQ(fileItem().shortcut, "Ctrl+Alt+T");
}

TEST_F(StartupFixture, TheTrayIconLeavesTheLoadingLookWhenTheModelHasLoaded) {
    whisper.ready = false;
    launch();
    EXPECT_EQ(statusItem.icon, icons::menuBarLoading);
    whisper.ready = true;
    for (auto& loaded : std::exchange(loader.waiting, {})) loaded();
    dispatcher.runUntilIdle();
    EXPECT_EQ(statusItem.icon, icons::menuBar);
}

TEST_F(StartupFixture, MissingInputMonitoringIsNoticedAfterOneAndAHalfSecondsAndClearedWhenGranted) {
    tap.allowStart = false;
    preferences.setSetupWizardInProgress(false);
    launch();  // needs setup (no listen access): the wizard runs; start the engine as its onAppReady would
    windows.callbacks.onAppReady();
    dispatcher.advance(1.4);
    EXPECT_FALSE(app->permissions().inputMonitoringMissing());
    dispatcher.advance(0.2);
    EXPECT_TRUE(app->permissions().inputMonitoringMissing());
    tap.allowStart = true;
    int taps = tap.startCount;
    app->menu().menuWillOpen();
    EXPECT_FALSE(app->permissions().inputMonitoringMissing());
    EXPECT_EQ(tap.startCount, taps + 1);
}

// Without a microphone the tray's status line says why the key does
// nothing and what to check, in place of "Hold down …"; the menu's warning
// for an unreachable sound server looks again rather than opening the
// permissions page, and a server that answers again brings its microphones.
TEST_F(StartupFixture, WithoutAMicrophoneTheStatusLineSaysWhatToCheck) {
    preferences.setHotkeyOption(HotkeyOption::rightOption);
    struct Case {
        const char* name;
        AuthorizationStatus status;
        std::vector<Microphone> devices;
        const char* statusLine;
        const char* warning;  // the menu's microphone warning, or null
    };
    const Case cases[] = {
        {"a microphone", AuthorizationStatus::authorized, {{"usb-1", "USB Mic"}}, "Hold down Right Alt to transcribe",
         nullptr},
        {"none plugged in", AuthorizationStatus::authorized, {},
         "No microphone: connect one, or check the sound settings", nullptr},
        {"sound server down", AuthorizationStatus::soundServerUnreachable, {{"usb-1", "USB Mic"}},
         "Sound server unreachable: check that PulseAudio or PipeWire is running",
         "Can’t reach the sound server. Click to check again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        microphone.status = c.status;
        microphones.devices = c.devices;
        windows.callbacks = {};
        launch();
        if (windows.callbacks.onAppReady) windows.callbacks.onAppReady();  // the wizard runs where something is missing
        dispatcher.advance(1.6);
        EXPECT_EQ(app->menu().statusText(), c.statusLine);
        const auto& menu = statusItem.lastMenu;
        const bool warned = std::any_of(menu.begin(), menu.end(), [&](const MenuEntry& e) {
            return c.warning && e.title == c.warning && e.action == MenuAction::requestMicrophone;
        });
        EXPECT_EQ(warned, c.warning != nullptr);
        if (c.status == AuthorizationStatus::soundServerUnreachable) {
            calls.clear();
            app->menu().performMenuAction(MenuAction::requestMicrophone, std::nullopt);
            EXPECT_EQ(calls, Calls{}) << "no permissions page for a server that does not answer";
            microphone.status = AuthorizationStatus::authorized;
            app->menu().menuWillOpen();
            dispatcher.advance(0);
            dispatcher.runUntilIdle();
            EXPECT_EQ(app->menu().statusText(), std::string("Hold down Right Alt to transcribe"));
            EXPECT_EQ(app->microphones().availableMicrophones().size(), 1u);
        }
        app.reset();
    }
}

}  // namespace
}  // namespace wordlark
