/*
 * Maps each permission to the platform object that can answer for it, and sends the user to a
 * privacy pane when a grant must be made by hand. Checks ask the platform afresh on each call.
 * Requests check first and ask only if access is missing; those for listen and post access return
 * false at once, so the caller learns of a later grant by checking again.
 */
#include "onboarding/PermissionsManager.h"

namespace wordlark {

const char* privacyPaneURL(PrivacyPane pane) {
    switch (pane) {
        case PrivacyPane::microphone: return privacyPanes::microphone;
        case PrivacyPane::inputMonitoring: return privacyPanes::inputMonitoring;
        case PrivacyPane::accessibility: return privacyPanes::accessibility;
    }
    // Reached only by a value outside the three enumerators.
    return privacyPanes::microphone;
}

AuthorizationStatus PermissionsManager::microphoneAuthorization() { return media_.microphoneStatus(); }

bool PermissionsManager::hasInputMonitoring() { return eventTap_.hasListenAccess(); }

bool PermissionsManager::hasAccessibility() { return eventPoster_.hasPostAccess(); }

void PermissionsManager::requestMicrophoneAccess(std::function<void(bool granted)> completion) {
    switch (microphoneAuthorization()) {
        case AuthorizationStatus::restricted:
        case AuthorizationStatus::denied:
            openPrivacyPane(PrivacyPane::microphone);
            return;
        case AuthorizationStatus::notDetermined:
        case AuthorizationStatus::soundServerUnreachable: {
            // The answer may come on any thread; the caller hears it on the
            // main queue.
            dispatch::Queue& main = dispatcher_.mainQueue();
            // Captures the queue and the completion but not this, so an answer that arrives after
            // the manager is gone is still passed on; the queue must outlive the request.
            media_.requestMicrophoneAccess([&main, completion = std::move(completion)](bool granted) {
                main.async([completion, granted] {
                    if (completion) completion(granted);
                });
            });
            return;
        }
        case AuthorizationStatus::authorized:
            if (completion) completion(true);
            return;
    }
}

bool PermissionsManager::requestInputMonitoringAccess() {
    if (hasInputMonitoring()) return true;
    eventTap_.requestListenAccess();
    openPaneLater(PrivacyPane::inputMonitoring);
    return false;
}

bool PermissionsManager::requestAccessibilityAccess() {
    if (hasAccessibility()) return true;
    eventPoster_.requestPostAccess();
    openPaneLater(PrivacyPane::accessibility);
    return false;
}

void PermissionsManager::openPrivacyPane(PrivacyPane pane) {
    // Nothing else happens when the address cannot be opened.
    workspace_.openURL(privacyPaneURL(pane));
}

void PermissionsManager::openPaneLater(PrivacyPane pane) {
    // The guard drops the opening if the manager dies during the delay.
    dispatcher_.mainQueue().asyncAfter(paneOpeningDelay, lifetime_.guard([this, pane] { openPrivacyPane(pane); }));
}

}  // namespace wordlark
