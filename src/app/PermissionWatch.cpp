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
    bool missing = services_.mediaAuthorization.microphoneStatus() != AuthorizationStatus::authorized;
    if (missing == microphonePermissionMissing_) return;
    microphonePermissionMissing_ = missing;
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
    case AuthorizationStatus::authorized: microphonePermissionMissing_ = false; return true;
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
