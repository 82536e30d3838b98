/*
 * Turns the current permission answers into published flags and one-time announcements. Each poll
 * reads all three permissions, compares them with the remembered prev values, stores the new ones,
 * then updates the flags and posts a notification for a change from missing to granted. The
 * request and confirm methods write the flags directly but leave the prev values alone, so the
 * next poll still announces a grant they brought about.
 */
#include "onboarding/PermissionPoller.h"

namespace wordlark {

PermissionPoller::~PermissionPoller() { stopPolling(); }

void PermissionPoller::startPolling() {
    poll();
    // Starting again while polling replaces the timer; without the cancel, two could poll side by
    // side.
    if (timer_) timer_->cancel();
    timer_ = dispatch::Timer::start(dispatcher_.mainQueue(), pollInterval, lifetime_.guard([this] { poll(); }));
}

void PermissionPoller::stopPolling() {
    if (timer_) timer_->cancel();
    timer_.reset();
}

void PermissionPoller::poll() {
    const auto micStatus = permissions_.microphoneAuthorization();
    const bool mic = micStatus == AuthorizationStatus::authorized;
    const bool listen = permissions_.hasInputMonitoring();
    const bool post = permissions_.hasAccessibility();

    const bool newMic = mic && !prevMicrophone_;
    const bool newListen = listen && !prevInputMonitoring_;
    const bool newPost = post && !prevAccessibility_;
    // Stored before anything is posted, so an observer that calls poll() again does not announce
    // the same grant twice.
    prevMicrophone_ = mic;
    prevInputMonitoring_ = listen;
    prevAccessibility_ = post;

    isMicrophoneGranted = mic;
    isSoundServerUnreachable = micStatus == AuthorizationStatus::soundServerUnreachable;
    isMicrophoneFound = mic && permissions_.hasMicrophone();
    isInputMonitoringGranted = listen;
    // A proven or confirmed Accessibility is never withdrawn by a poll.
    if (post) {
        // Set before the user's confirmation is cleared, so isAccessibilityDone() stays true
        // throughout.
        isAccessibilityProbeSucceeded = true;
        userConfirmedAccessibility = false;
    }

    if (newMic) notifications_.post(notifications::microphoneGranted);
    if (newListen) notifications_.post(notifications::inputMonitoringGranted);
    if (newPost) notifications_.post(notifications::accessibilityGranted);

    // Bring the wizard back in front after the user granted something in
    // another window.
    if ((newMic || newListen || newPost) && onBringSetupWindowToFront) onBringSetupWindowToFront();
}

void PermissionPoller::requestMicrophone() {
    permissions_.requestMicrophoneAccess(lifetime_.guard([this](bool granted) {
        isMicrophoneGranted = granted;
        if (granted) isSoundServerUnreachable = false;
        isMicrophoneFound = granted && permissions_.hasMicrophone();
    }));
}

void PermissionPoller::requestInputMonitoring() {
    if (permissions_.requestInputMonitoringAccess()) isInputMonitoringGranted = true;
}

void PermissionPoller::requestAccessibility() {
    if (permissions_.requestAccessibilityAccess()) {
        isAccessibilityProbeSucceeded = true;
    } else {
        accessibilitySettingsOpened = true;
    }
}

void PermissionPoller::confirmAccessibility() {
    if (permissions_.hasAccessibility()) {
        isAccessibilityProbeSucceeded = true;
    } else {
        userConfirmedAccessibility = true;
    }
    // Posted even when the probe still fails. A later poll that first sees the access posts it
    // again, so observers must accept repeats.
    notifications_.post(notifications::accessibilityGranted);
}

}  // namespace wordlark
