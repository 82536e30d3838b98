// Which permission is missing, and the ways to grant it.

#include "app/PermissionWatch.h"

#include "common/Texts.h"
#include "hotkey/HotkeyManager.h"
#include "platform/EventTap.h"
#include "platform/MediaAuthorization.h"
#include "platform/Workspace.h"

namespace wordlark {

PermissionWatch::PermissionWatch(Dependencies dependencies) : services_(dependencies) {}

bool PermissionWatch::isInputMonitoringGranted() { return services_.eventTap.hasListenAccess(); }

void PermissionWatch::restartHotkey() {
    services_.hotkeyManager.stop();
    services_.hotkeyManager.start();
}

void PermissionWatch::checkInputMonitoring() {
    if (!isInputMonitoringGranted()) {
        if (inputMonitoringMissing_) return;
        inputMonitoringMissing_ = true;
        if (onChanged) onChanged();
        return;
    }
    if (!inputMonitoringMissing_) return;
    inputMonitoringMissing_ = false;
    restartHotkey();
    services_.notificationCenter.post(notifications::inputMonitoringGranted);
    if (onChanged) onChanged();
}

void PermissionWatch::checkMicrophonePermission() {
    const auto status = services_.mediaAuthorization.microphoneStatus();
    const bool missing = status != AuthorizationStatus::authorized;
    const bool unreachable = status == AuthorizationStatus::soundServerUnreachable;
    if (missing == microphonePermissionMissing_ && unreachable == soundServerUnreachable_) return;
    const bool cameBack = microphonePermissionMissing_ && !missing;
    microphonePermissionMissing_ = missing;
    soundServerUnreachable_ = unreachable;
    // A sound server that answers again: the microphones are listed anew,
    // as after a grant.
    if (cameBack) services_.notificationCenter.post(notifications::microphoneGranted);
    if (onChanged) onChanged();
}

bool PermissionWatch::requestMicrophone() {
    switch (services_.mediaAuthorization.microphoneStatus()) {
    case AuthorizationStatus::notDetermined: {
        auto& main = services_.dispatcher.mainQueue();
        auto& center = services_.notificationCenter;
        services_.mediaAuthorization.requestMicrophoneAccess([&main, &center](bool granted) {
            if (granted) main.async([&center] { center.post(notifications::microphoneGranted); });
        });
        return false;
    }
    case AuthorizationStatus::authorized:
        if (microphonePermissionMissing_) services_.notificationCenter.post(notifications::microphoneGranted);
        microphonePermissionMissing_ = false;
        soundServerUnreachable_ = false;
        return true;
    case AuthorizationStatus::soundServerUnreachable:
        // Looked again and still unreachable: the menu keeps saying so.
        return false;
    default: services_.workspace.openURL(privacyPanes::microphone); return false;
    }
}

bool PermissionWatch::requestInputMonitoring() {
    if (isInputMonitoringGranted()) {
        inputMonitoringMissing_ = false;
        restartHotkey();
        return true;
    }
    services_.eventTap.requestListenAccess();
    services_.dispatcher.mainQueue().asyncAfter(
        0.5, lifetime_.guard([this] { services_.workspace.openURL(privacyPanes::inputMonitoring); }));
    return false;
}

bool PermissionWatch::inputMonitoringGranted() {
    if (!inputMonitoringMissing_) return false;
    inputMonitoringMissing_ = false;
    restartHotkey();
    return true;
}

}  // namespace wordlark
