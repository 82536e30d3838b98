#pragma once
// Watches the three permissions while the setup wizard is open: polls them
// once a second, publishes their state to the wizard's views and announces
// each newly granted permission with a notification.
//
// The first poll after startPolling treats every permission that is already
// granted as newly granted (the remembered states start false): it posts
// the notifications and brings the setup window to the front.
//
// Threading: main queue only. The timer runs on the main queue and holds the
// poller weakly.

#include "common/Observable.h"
#include "dispatch/Lifetime.h"
#include "dispatch/NotificationCenter.h"
#include "dispatch/Queue.h"
#include "onboarding/PermissionsManager.h"

#include <functional>
#include <memory>

namespace wordlark {

class PermissionPoller {
public:
    static constexpr double pollInterval = 1.0;

    PermissionPoller(dispatch::Dispatcher& dispatcher, PermissionsManager& permissions,
                     NotificationCenter& notifications)
        : dispatcher_(dispatcher), permissions_(permissions), notifications_(notifications) {}
    ~PermissionPoller();
    PermissionPoller(const PermissionPoller&) = delete;
    PermissionPoller& operator=(const PermissionPoller&) = delete;

    // Polls at once, then every second until stopPolling.
    void startPolling();
    void stopPolling();
    bool isPolling() const { return timer_ != nullptr; }
    void poll();

    // Asks for the permission; the published flags follow the answer.
    void requestMicrophone();
    void requestInputMonitoring();
    void requestAccessibility();
    // The user's "I've enabled it" for Accessibility.
    void confirmAccessibility();

    // Raises the setup window (activates the application, then every window
    // titled "Wordlark Setup"); set by the window that shows the wizard.
    std::function<void()> onBringSetupWindowToFront;

    Observable<bool> isMicrophoneGranted{false};
    // Why access is missing: the sound server does not answer.
    Observable<bool> isSoundServerUnreachable{false};
    // With access: the sound server lists at least one microphone.
    Observable<bool> isMicrophoneFound{false};
    Observable<bool> isInputMonitoringGranted{false};
    Observable<bool> isAccessibilityProbeSucceeded{false};
    // The user declared Accessibility enabled while the probe still failed.
    Observable<bool> userConfirmedAccessibility{false};
    // The Accessibility pane was opened by this poller.
    Observable<bool> accessibilitySettingsOpened{false};

    // What the wizard counts as Accessibility done.
    bool isAccessibilityDone() const { return isAccessibilityProbeSucceeded() || userConfirmedAccessibility(); }

private:
    dispatch::Dispatcher& dispatcher_;
    PermissionsManager& permissions_;
    NotificationCenter& notifications_;
    std::shared_ptr<dispatch::Timer> timer_;
    bool prevMicrophone_ = false;
    bool prevInputMonitoring_ = false;
    bool prevAccessibility_ = false;

    dispatch::Lifetime lifetime_;  // last: dies first
};

}  // namespace wordlark
