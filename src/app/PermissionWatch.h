#pragma once
// The two permissions dictation needs besides the model: microphone access
// and hearing the push-to-talk key (input monitoring). Remembers which of
// them is missing, as the tray menu shows it, and notices when one is
// granted.
//
// Threading: main queue.

#include "dispatch/Lifetime.h"
#include "dispatch/NotificationCenter.h"
#include "dispatch/Queue.h"

#include <functional>

namespace wordlark {

class EventTap;
class HotkeyManager;
class MediaAuthorization;
class Workspace;

class PermissionWatch {
public:
    struct Dependencies {
        dispatch::Dispatcher& dispatcher;
        NotificationCenter& notificationCenter;
        EventTap& eventTap;
        MediaAuthorization& mediaAuthorization;
        Workspace& workspace;          // opens the privacy pages
        HotkeyManager& hotkeyManager;  // started again once the key can be heard
    };

    explicit PermissionWatch(Dependencies dependencies);
    PermissionWatch(const PermissionWatch&) = delete;
    PermissionWatch& operator=(const PermissionWatch&) = delete;

    bool inputMonitoringMissing() const { return inputMonitoringMissing_; }
    bool microphonePermissionMissing() const { return microphonePermissionMissing_; }
    // Of the missing microphone access: the sound server does not answer
    // (nothing to grant; the menu says what to check instead).
    bool soundServerUnreachable() const { return soundServerUnreachable_; }
    bool isInputMonitoringGranted();

    // Look again; onChanged is called when what is missing changed.
    void checkInputMonitoring();
    void checkMicrophonePermission();
    std::function<void()> onChanged;

    // The menu's items for a missing permission: ask for it, or open its
    // privacy page. Answer true when it turned out granted already (the
    // menu is then out of date).
    bool requestMicrophone();
    bool requestInputMonitoring();

    // The notifications that a permission was granted: microphone access
    // is no longer missing; input monitoring answers whether it was
    // missing until now (the key is then listened for again).
    void microphoneGranted() {
        microphonePermissionMissing_ = false;
        soundServerUnreachable_ = false;
    }
    bool inputMonitoringGranted();

private:
    void restartHotkey();

    Dependencies services_;
    bool inputMonitoringMissing_ = false;
    bool microphonePermissionMissing_ = false;
    bool soundServerUnreachable_ = false;
    dispatch::Lifetime lifetime_;  // last: dies first
};

}  // namespace wordlark
