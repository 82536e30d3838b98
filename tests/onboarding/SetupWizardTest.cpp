#include "onboarding/SetupWizardController.h"
#include "onboarding/SetupWizardTexts.h"

#include "WizardFakes.h"
#include "support/Capture.h"
#include "support/VirtualDispatcher.h"

#include <gtest/gtest.h>

#include <fstream>

namespace wordlark {
namespace {

using namespace testing;
using Strings = std::vector<std::string>;

// A window that closes the way a real one does: its close handling runs
// inside close(). The user's close button is userClose().
class RecordingWindow final : public SetupWizardWindow {
public:
    explicit RecordingWindow(std::shared_ptr<SetupWizardViewModel> vm) : viewModel(std::move(vm)) {
        viewModel->appear();
    }
    void present() override { ++presented; }
    void close() override {
        if (onWillClose) onWillClose();
        viewModel->disappear();
        closed = true;
    }
    void userClose() { close(); }

    std::shared_ptr<SetupWizardViewModel> viewModel;
    int presented = 0;
    bool closed = false;
};

struct WizardFixture : ::testing::Test, WizardSurroundings<VirtualDispatcher> {
    WizardFixture() {
        tap.allowStart = true;
        poster.postAccess = true;
        preferences.setSetupWizardInProgress(true);
        controller.onAppReady = [this] { calls.push_back("appReady"); };
        controller.onModelDownloaded = [this] { calls.push_back("modelDownloaded"); };
        controller.onModelRetry = [this] { calls.push_back("modelRetry"); };
        controller.onSetupComplete = [this] { calls.push_back("setupComplete"); };
        controller.onSetupDismissed = [this] { calls.push_back("setupDismissed"); };
    }

    SetupWizardViewModel& show() {
        controller.showWizard();
        return *controller.viewModel();
    }
    void post(const char* name, PropertyDictionary info = {}) {
        center.post(name, nullptr, std::move(info));
        dispatcher.runUntilIdle();
    }

    int firstTip = 3;
    std::shared_ptr<RecordingWindow> window;
    SetupWizardController controller{services([this] { return firstTip; }),
                                     [this](std::shared_ptr<SetupWizardViewModel> vm) {
                                         window = std::make_shared<RecordingWindow>(std::move(vm));
                                         return window;
                                     }};
    Strings calls;
};

TEST_F(WizardFixture, ModelOnDiskIsReportedOnceAndEnablesContinue) {
    putModelOnDisk();
    auto& vm = show();
    dispatcher.advance(3.0);
    EXPECT_EQ(calls, Strings{"modelDownloaded"});
    EXPECT_TRUE(vm.canContinue());
    EXPECT_EQ(vm.step(1).status, StepStatus::done);
    EXPECT_EQ(vm.downloadControl(), DownloadControl::nothing);
    EXPECT_EQ(controller.activationPolicy(), ActivationPolicy::regular);

    // Showing again only raises the window.
    controller.showWizard();
    EXPECT_EQ(window->presented, 2);
    EXPECT_EQ(calls, Strings{"modelDownloaded"});
}

TEST_F(WizardFixture, StepRowsFollowModelAndPermissions) {
    struct Case {
        const char* name;
        bool model;
        bool mic;
        bool confirmAccessibility;
        std::array<StepStatus, 4> status;
        std::array<double, 4> opacity;
    };
    using S = StepStatus;
    const Case cases[] = {
        {"nothing yet", false, false, false, {S::active, S::waiting, S::waiting, S::waiting}, {1, 0.5, 0.5, 0.5}},
        {"granted mic without model", false, true, false, {S::active, S::done, S::waiting, S::waiting},
         {1, 1, 0.5, 0.5}},
        {"confirmed accessibility without model stays dim", false, false, true,
         {S::active, S::waiting, S::waiting, S::done}, {1, 0.5, 0.5, 0.5}},
        {"model on disk", true, false, false, {S::done, S::active, S::active, S::active}, {1, 1, 1, 1}},
        {"model and mic", true, true, true, {S::done, S::done, S::active, S::done}, {1, 1, 1, 1}},
    };
    tap.allowStart = false;
    poster.postAccess = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        preferences.setDownloadedModelPath("");
        if (c.model) putModelOnDisk();
        media.status = c.mic ? AuthorizationStatus::authorized : AuthorizationStatus::denied;
        auto& vm = show();
        if (c.confirmAccessibility) vm.poller().confirmAccessibility();
        for (int n = 1; n <= 4; ++n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(vm.step(n).status, c.status[n - 1]);
            EXPECT_EQ(vm.step(n).opacity, c.opacity[n - 1]);
            EXPECT_EQ(vm.step(n).showControl, c.status[n - 1] == S::active);
        }
        EXPECT_EQ(vm.canContinue(), c.model);
        controller.closeProgrammatically();
        dispatcher.runUntilIdle();
    }
}

TEST_F(WizardFixture, DownloadEndsWithStepOneDoneAndContinueEnabled) {
    auto& vm = show();
    EXPECT_EQ(vm.downloadControl(), DownloadControl::downloadButton);
    EXPECT_TRUE(calls.empty());

    downloader->failure = "the server answered 404";
    downloader->progressBeforeEnd = 0.4;
    vm.download();
    EXPECT_EQ(vm.downloadControl(), DownloadControl::progressBar);
    dispatcher.runUntilIdle();
    EXPECT_EQ(vm.downloadControl(), DownloadControl::errorWithRetry);
    EXPECT_FALSE(vm.canContinue());

    downloader->failure.reset();
    vm.download();  // Retry
    dispatcher.runUntilIdle();
    EXPECT_EQ(downloader->downloads, 2);
    EXPECT_EQ(vm.step(1).status, StepStatus::done);
    EXPECT_EQ(vm.downloadControl(), DownloadControl::nothing);
    EXPECT_TRUE(vm.canContinue());
    EXPECT_EQ(calls, Strings{"modelDownloaded"});
}

TEST_F(WizardFixture, ContinueLoadsTheModelAndMovesOnWhenLoaded) {
    putModelOnDisk();
    auto& vm = show();
    calls.clear();
    vm.continueToPreparing();
    EXPECT_EQ(vm.page(), WizardPage::preparing);
    EXPECT_EQ(calls, Strings{"appReady"});

    post(notifications::modelLoadFailed);
    EXPECT_EQ(vm.preparingError(), std::optional<std::string>(wizardTexts::modelLoadFailed));
    post(notifications::modelLoadFailed, {{"error", PropertyValue(std::string("file is damaged"))}});
    EXPECT_EQ(vm.preparingError(), std::optional<std::string>("file is damaged"));

    vm.retryModelLoad();
    EXPECT_EQ(vm.preparingError(), std::nullopt);
    EXPECT_EQ(calls, (Strings{"appReady", "modelRetry"}));

    post(notifications::modelLoaded);
    EXPECT_EQ(vm.page(), WizardPage::complete);
    EXPECT_FALSE(vm.tryItFocused());
    dispatcher.advance(0.14);
    EXPECT_FALSE(vm.tryItFocused());
    dispatcher.advance(0.01);
    EXPECT_TRUE(vm.tryItFocused());
}

TEST_F(WizardFixture, ModelLoadedBeforeContinueGoesStraightToComplete) {
    auto& vm = show();
    post(notifications::modelLoaded);
    EXPECT_EQ(vm.page(), WizardPage::steps);
    EXPECT_TRUE(vm.isModelLoaded());

    vm.continueToPreparing();
    EXPECT_EQ(vm.page(), WizardPage::steps) << "no Continue without the model on disk";

    putModelOnDisk();
    vm.refreshModelPresence();
    calls.clear();
    vm.continueToPreparing();
    EXPECT_EQ(calls, Strings{"appReady"});
    EXPECT_EQ(vm.page(), WizardPage::complete);
    EXPECT_FALSE(vm.isRotatingTips());
}

TEST_F(WizardFixture, TipsRotateInListOrderFromTheFirstAndPauseOnError) {
    firstTip = 10;
    putModelOnDisk();
    auto& vm = show();
    EXPECT_EQ(vm.currentTipIndex(), 10);
    dispatcher.advance(20.0);
    EXPECT_EQ(vm.currentTipIndex(), 10) << "tips rotate only on the preparing page";

    vm.continueToPreparing();
    dispatcher.advance(4.9);
    EXPECT_EQ(vm.currentTipIndex(), 10);
    dispatcher.advance(0.1);
    EXPECT_EQ(vm.currentTipIndex(), 11);
    dispatcher.advance(5.0);
    EXPECT_EQ(vm.currentTipIndex(), 0) << "wraps from the 12th to the 1st";
    EXPECT_EQ(vm.currentTip(), SetupWizardViewModel::preparingTips[0]);

    post(notifications::modelLoadFailed);
    dispatcher.advance(30.0);
    EXPECT_EQ(vm.currentTipIndex(), 0) << "no rotation while the error shows";
    vm.retryModelLoad();
    dispatcher.advance(5.0);
    EXPECT_EQ(vm.currentTipIndex(), 1);
}

TEST_F(WizardFixture, CloseButtonReportsDismissalAndReturnsToTray) {
    auto& vm = show();
    (void)vm;
    window->userClose();
    EXPECT_EQ(calls, Strings{"setupDismissed"});
    EXPECT_EQ(controller.activationPolicy(), ActivationPolicy::accessory);
    EXPECT_FALSE(controller.isShown());
    EXPECT_TRUE(preferences.setupWizardInProgress()) << "clearing it on dismissal is the application's";
    dispatcher.runUntilIdle();

    // A later showWizard starts again with fresh state.
    auto& again = show();
    EXPECT_EQ(again.page(), WizardPage::steps);
    EXPECT_EQ(controller.activationPolicy(), ActivationPolicy::regular);
}

TEST_F(WizardFixture, DoneReportsOnlyCompletionAndClearsTheInProgressFlag) {
    putModelOnDisk();
    auto& vm = show();
    vm.continueToPreparing();
    post(notifications::modelLoaded);
    calls.clear();
    auto shown = window;

    vm.done();
    EXPECT_EQ(calls, Strings{"setupComplete"});
    EXPECT_FALSE(preferences.setupWizardInProgress());
    EXPECT_TRUE(shown->closed);
    EXPECT_EQ(controller.activationPolicy(), ActivationPolicy::accessory);
    dispatcher.runUntilIdle();
    EXPECT_FALSE(shown->viewModel->poller().isPolling());
}

TEST_F(WizardFixture, QuittingOrClosingProgrammaticallyIsNoDismissal) {
    controller.closeProgrammatically();  // no window: must not swallow a later dismissal
    show();
    controller.closeProgrammatically();
    show();
    controller.applicationWillTerminate();
    window->userClose();
    EXPECT_TRUE(calls.empty());

    show();
    window->userClose();
    EXPECT_EQ(calls, Strings{"setupDismissed"}) << "the quit flag was consumed by one close";
}

TEST_F(WizardFixture, CompletePageVariantAndInstructionsFollowPermissions) {
    struct Case {
        const char* name;
        AuthorizationStatus mic;
        bool listen;
        bool post;
        CompleteContent content;
        const char* thirdInstruction;
    };
    const Case cases[] = {
        {"all granted", AuthorizationStatus::authorized, true, true, CompleteContent::instructions,
         "**Release** the key to insert text"},
        {"no post access", AuthorizationStatus::authorized, true, false, CompleteContent::instructions,
         "Press **Ctrl+V** to paste text in (**Ctrl+Shift+V** in a terminal)"},
        {"no input monitoring", AuthorizationStatus::authorized, false, true, CompleteContent::needsInputMonitoring,
         nullptr},
        {"microphone denied", AuthorizationStatus::denied, true, true, CompleteContent::needsMicrophone, nullptr},
    };
    preferences.setHotkeyOption(HotkeyOption::rightOption);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        media.status = c.mic;
        tap.allowStart = c.listen;
        poster.postAccess = c.post;
        auto& vm = show();
        EXPECT_EQ(vm.completeContent(), c.content);
        if (c.thirdInstruction) {
            auto rows = vm.instructions();
            EXPECT_EQ(rows[0], "**Hold** the Right Alt key down");
            EXPECT_EQ(rows[2], c.thirdInstruction);
        }
        controller.closeProgrammatically();
        dispatcher.runUntilIdle();
    }
}

// Step 2 is ticked only with a microphone to record from. An unreachable
// sound server or an empty device list leaves it open with what to check
// and a button that looks again (never the permissions page), and the
// complete page says the same.
TEST_F(WizardFixture, MicrophoneStepSaysWhatToCheckUntilThereIsAMicrophone) {
    struct Case {
        const char* name;
        AuthorizationStatus status;
        std::size_t microphones;
        StepStatus step;
        const char* descriptionMentions;
        const char* button;
        CompleteContent content;
    };
    const Case cases[] = {
        {"a microphone", AuthorizationStatus::authorized, 1, StepStatus::done, "capture your voice", "Check Again",
         CompleteContent::instructions},
        {"none plugged in", AuthorizationStatus::authorized, 0, StepStatus::active, "No microphone found",
         "Check Again", CompleteContent::noMicrophone},
        {"sound server down", AuthorizationStatus::soundServerUnreachable, 1, StepStatus::active,
         "PulseAudio or PipeWire", "Check Again", CompleteContent::soundServerUnreachable},
        {"access denied", AuthorizationStatus::denied, 1, StepStatus::active, "capture your voice", "Enable",
         CompleteContent::needsMicrophone},
    };
    putModelOnDisk();
    std::size_t count = 0;
    permissions.countMicrophones = [&count] { return count; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        media.status = c.status;
        count = c.microphones;
        auto& vm = show();
        EXPECT_EQ(vm.step(2).status, c.step);
        EXPECT_NE(vm.microphoneStepDescription().find(c.descriptionMentions), std::string::npos)
            << vm.microphoneStepDescription();
        EXPECT_EQ(vm.microphoneStepButton(), c.button);
        EXPECT_EQ(vm.completeContent(), c.content);
        if (c.content != CompleteContent::instructions) {
            EXPECT_FALSE(vm.completeMessage().empty());
        }

        workspace.openedURLs.clear();
        vm.poller().requestMicrophone();
        dispatcher.runUntilIdle();
        const bool opensPane = c.status == AuthorizationStatus::denied;
        EXPECT_EQ(workspace.openedURLs.empty(), !opensPane);
        controller.closeProgrammatically();
        dispatcher.runUntilIdle();
    }

    // The step ticks itself once a microphone turns up.
    media.status = AuthorizationStatus::authorized;
    count = 0;
    auto& vm = show();
    EXPECT_EQ(vm.step(2).status, StepStatus::active);
    count = 1;
    dispatcher.advance(PermissionPoller::pollInterval);
    EXPECT_EQ(vm.step(2).status, StepStatus::done);
    EXPECT_EQ(vm.completeContent(), CompleteContent::instructions);
}

// Step 3 says how this session hears the push-to-talk key. Where the
// desktop's own key binding is the key, it says what to bind, leads to the
// help page's section on it, and the instructions name the binding.
TEST_F(WizardFixture, KeyStepFollowsTheSessionsKeySource) {
    struct Case {
        const char* name;
        KeySource source;
        const char* title;
        const char* descriptionMentions;
        bool offersHelp;
        const char* firstInstruction;
    };
    const Case cases[] = {
        {"X11", KeySource::x11, "Input Monitoring", "via the global hotkey. File transcription", false,
         "**Hold** the Right Alt key down"},
        {"Wayland, keyboards readable", KeySource::evdev, "Input Monitoring", "input devices (evdev)", false,
         "**Hold** the Right Alt key down"},
        {"Wayland, keyboards kept by the compositor", KeySource::controlInterface, "Push-to-Talk Key Binding",
         "“wordlarkctl dictation toggle”", true,
         "**Hold** your desktop’s key binding down (or press a toggle binding once)"},
    };
    preferences.setHotkeyOption(HotkeyOption::rightOption);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto surroundings = services([] { return 0; });
        surroundings.keySource = c.source;
        SetupWizardViewModel vm(std::move(surroundings));
        EXPECT_EQ(vm.keyStepTitle(), c.title);
        EXPECT_NE(vm.keyStepDescription().find(c.descriptionMentions), std::string::npos) << vm.keyStepDescription();
        EXPECT_EQ(vm.keyStepOffersKeyBindingHelp(), c.offersHelp);
        EXPECT_EQ(vm.instructions()[0], c.firstInstruction);
        workspace.openedURLs.clear();
        vm.showKeyBindingHelp();
        EXPECT_EQ(workspace.openedURLs, Strings{helpPages::keyBindings});
    }
}

TEST_F(WizardFixture, LoginSwitchSpringsBackWhenTheChangeFails) {
    loginItem.enabled = true;
    auto& vm = show();
    EXPECT_TRUE(vm.launchAtLogin());
    vm.setLaunchAtLogin(false);
    EXPECT_FALSE(vm.launchAtLogin());
    EXPECT_FALSE(loginItem.enabled);

    loginItem.failChanges = true;
    std::vector<bool> seen;
    auto subscription = vm.launchAtLogin.subscribe([&](bool on) { seen.push_back(on); });
    LogCapture log;
    vm.setLaunchAtLogin(true);
    EXPECT_FALSE(vm.launchAtLogin());
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    EXPECT_TRUE(log.contains("Failed to register login item: not permitted"));
}

}  // namespace
}  // namespace wordlark
