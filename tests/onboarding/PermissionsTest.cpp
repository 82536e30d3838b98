#include "onboarding/PermissionPoller.h"
#include "onboarding/PermissionsManager.h"

#include "OnboardingFakes.h"
#include "support/FakeEventPoster.h"
#include "support/FakeEventTap.h"
#include "support/FakeWorkspace.h"
#include "support/VirtualDispatcher.h"

#include <gtest/gtest.h>

#include <optional>

namespace wordlark {
namespace {

using testing::FakeEventPoster;
using testing::FakeEventTap;
using testing::FakeWorkspace;
using testing::NotificationRecorder;
using testing::FakeMediaAuthorization;
using testing::VirtualDispatcher;
using Names = std::vector<std::string>;

constexpr const char* kMic = notifications::microphoneGranted;
constexpr const char* kListen = notifications::inputMonitoringGranted;
constexpr const char* kPost = notifications::accessibilityGranted;

struct PermissionsFixture : ::testing::Test {
    PermissionsFixture() {
        media.status = AuthorizationStatus::notDetermined;
        tap.allowStart = false;
        poster.postAccess = false;
        poller.onBringSetupWindowToFront = [this] { ++raised; };
    }

    VirtualDispatcher dispatcher;
    NotificationCenter center;
    FakeMediaAuthorization media;
    FakeEventTap tap;
    FakeEventPoster poster;
    FakeWorkspace workspace;
    PermissionsManager permissions{dispatcher, media, tap, poster, workspace};
    NotificationRecorder recorder{center, {kMic, kListen, kPost}};
    PermissionPoller poller{dispatcher, permissions, center};
    int raised = 0;
};

TEST_F(PermissionsFixture, FirstPollAnnouncesWhatIsAlreadyGrantedThenStaysQuiet) {
    media.status = AuthorizationStatus::authorized;
    tap.allowStart = true;
    poster.postAccess = true;

    poller.startPolling();
    EXPECT_EQ(recorder.take(), (Names{kMic, kListen, kPost}));
    EXPECT_EQ(raised, 1);
    EXPECT_TRUE(poller.isMicrophoneGranted());
    EXPECT_TRUE(poller.isInputMonitoringGranted());
    EXPECT_TRUE(poller.isAccessibilityProbeSucceeded());

    dispatcher.advance(3.0);
    EXPECT_TRUE(recorder.take().empty());
    EXPECT_EQ(raised, 1);
}

TEST_F(PermissionsFixture, MicrophoneGrantIsAnnouncedOncePerGrant) {
    poller.startPolling();
    EXPECT_TRUE(recorder.take().empty());
    EXPECT_EQ(raised, 0);

    // 0 -> 3: announced at the next poll, once.
    media.status = AuthorizationStatus::authorized;
    dispatcher.advance(0.9);
    EXPECT_TRUE(recorder.take().empty()) << "no poll before a second has passed";
    dispatcher.advance(0.1);
    EXPECT_EQ(recorder.take(), Names{kMic});
    dispatcher.advance(2.0);
    EXPECT_TRUE(recorder.take().empty());

    // 3 -> 2 -> 3: the second grant is announced again.
    media.status = AuthorizationStatus::denied;
    dispatcher.advance(1.0);
    EXPECT_FALSE(poller.isMicrophoneGranted());
    media.status = AuthorizationStatus::authorized;
    dispatcher.advance(1.0);
    EXPECT_EQ(recorder.take(), Names{kMic});
    EXPECT_EQ(raised, 2);
}

TEST_F(PermissionsFixture, StoppingOrDestroyingThePollerEndsPolling) {
    auto own = std::make_unique<PermissionPoller>(dispatcher, permissions, center);
    own->startPolling();
    poller.startPolling();
    poller.stopPolling();
    own.reset();

    media.status = AuthorizationStatus::authorized;
    dispatcher.advance(5.0);
    EXPECT_TRUE(recorder.take().empty());
    EXPECT_FALSE(poller.isMicrophoneGranted());
    EXPECT_EQ(dispatcher.pendingCount(), 0u);
}

TEST_F(PermissionsFixture, ConfirmedAccessibilityIsKeptUntilAPollProvesAccess) {
    poller.startPolling();
    poller.confirmAccessibility();
    EXPECT_TRUE(poller.userConfirmedAccessibility());
    EXPECT_FALSE(poller.isAccessibilityProbeSucceeded());
    EXPECT_TRUE(poller.isAccessibilityDone());
    EXPECT_EQ(recorder.take(), Names{kPost});

    dispatcher.advance(1.0);
    EXPECT_TRUE(poller.userConfirmedAccessibility()) << "a failing poll withdraws nothing";

    poster.postAccess = true;
    dispatcher.advance(1.0);
    EXPECT_TRUE(poller.isAccessibilityProbeSucceeded());
    EXPECT_FALSE(poller.userConfirmedAccessibility());
    EXPECT_EQ(recorder.take(), Names{kPost});

    // Confirming with access available proves it instead, and still announces.
    poller.confirmAccessibility();
    EXPECT_FALSE(poller.userConfirmedAccessibility());
    EXPECT_EQ(recorder.take(), Names{kPost});
}

TEST_F(PermissionsFixture, ListenAndPostRequestsOpenTheirPaneHalfASecondLater) {
    poller.requestAccessibility();
    EXPECT_TRUE(poller.accessibilitySettingsOpened()) << "set at once";
    poller.requestInputMonitoring();
    EXPECT_FALSE(poller.isInputMonitoringGranted());
    dispatcher.advance(0.4);
    EXPECT_TRUE(workspace.openedURLs.empty());
    dispatcher.advance(0.1);
    EXPECT_EQ(workspace.openedURLs, (Names{privacyPanes::accessibility, privacyPanes::inputMonitoring}));

    // Already available: reported at once, no pane.
    workspace.openedURLs.clear();
    tap.allowStart = true;
    poster.postAccess = true;
    PermissionPoller fresh{dispatcher, permissions, center};
    fresh.requestAccessibility();
    fresh.requestInputMonitoring();
    dispatcher.advance(1.0);
    EXPECT_TRUE(fresh.isAccessibilityProbeSucceeded());
    EXPECT_FALSE(fresh.accessibilitySettingsOpened());
    EXPECT_TRUE(fresh.isInputMonitoringGranted());
    EXPECT_TRUE(workspace.openedURLs.empty());
}

TEST_F(PermissionsFixture, PaneOpeningIsDroppedWhenTheManagerIsGone) {
    {
        PermissionsManager shortLived{dispatcher, media, tap, poster, workspace};
        EXPECT_FALSE(shortLived.requestAccessibilityAccess());
    }
    dispatcher.advance(1.0);
    EXPECT_TRUE(workspace.openedURLs.empty());
}

TEST_F(PermissionsFixture, MicrophoneRequestFollowsTheAuthorisation) {
    struct Case {
        const char* name;
        AuthorizationStatus status;
        std::optional<bool> answer;  // the platform's answer to a prompt
        bool expectPrompt;
        bool expectPane;
        std::optional<bool> expectGranted;  // none: the flag stays unset
    };
    const Case cases[] = {
        {"denied opens the pane", AuthorizationStatus::denied, {}, false, true, {}},
        {"restricted opens the pane", AuthorizationStatus::restricted, {}, false, true, {}},
        {"authorised reports at once", AuthorizationStatus::authorized, {}, false, false, true},
        {"undetermined asks, granted", AuthorizationStatus::notDetermined, true, true, false, true},
        {"undetermined asks, refused", AuthorizationStatus::notDetermined, false, true, false, false},
        {"unreachable sound server: tries again, no pane", AuthorizationStatus::soundServerUnreachable, true, true,
         false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMediaAuthorization mic;
        mic.status = c.status;
        FakeWorkspace desk;
        PermissionsManager manager{dispatcher, mic, tap, poster, desk};
        PermissionPoller subject{dispatcher, manager, center};
        subject.isMicrophoneGranted = !c.expectGranted.value_or(true);  // so a report shows as a change
        const bool before = subject.isMicrophoneGranted();

        subject.requestMicrophone();
        EXPECT_EQ(mic.requests, c.expectPrompt ? 1 : 0);
        if (c.answer) {
            mic.answer(*c.answer);
            EXPECT_EQ(subject.isMicrophoneGranted(), before) << "the answer waits for the main queue";
        }
        dispatcher.runUntilIdle();
        EXPECT_EQ(desk.openedURLs, c.expectPane ? Names{privacyPanes::microphone} : Names{});
        EXPECT_EQ(subject.isMicrophoneGranted(), c.expectGranted.value_or(before));
    }
}

}  // namespace
}  // namespace wordlark
