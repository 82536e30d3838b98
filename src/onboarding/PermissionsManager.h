#pragma once
// The checks and requests of the three permissions dictation needs: the
// microphone (to record), Input Monitoring (to hear the push-to-talk key) and
// Accessibility (to post the paste keystroke). It keeps no state of its own.
//
// On Linux the permissions mean:
// - microphone: the sound server is reachable (MediaAuthorization);
// - Input Monitoring: the key listener may listen (EventTap::hasListenAccess:
//   the X server accepts the XInput2 selection, or a keyboard event device is
//   readable);
// - Accessibility: keystrokes can be posted (EventPoster::hasPostAccess: XTest
//   is present, or /dev/uinput is writable).
// When the user must grant one by hand, the matching privacy-pane address is
// opened through Workspace, whose backend shows our help page for it.
//
// Threading: main queue only. The microphone request's completion is called
// on the main queue. Delayed pane openings run on the main queue and are
// dropped once the manager is gone.

#include "dispatch/Lifetime.h"
#include "dispatch/Queue.h"
#include "platform/EventPoster.h"
#include "platform/EventTap.h"
#include "platform/MediaAuthorization.h"
#include "platform/Workspace.h"

#include <cstddef>
#include <functional>

namespace wordlark {

enum class PrivacyPane { microphone, inputMonitoring, accessibility };

// The address that opens `pane`.
const char* privacyPaneURL(PrivacyPane pane);

class PermissionsManager {
public:
    // How long after asking for listen or post access the pane opens.
    static constexpr double paneOpeningDelay = 0.5;

    PermissionsManager(dispatch::Dispatcher& dispatcher, MediaAuthorization& media, EventTap& eventTap,
                       EventPoster& eventPoster, Workspace& workspace)
        : dispatcher_(dispatcher), media_(media), eventTap_(eventTap), eventPoster_(eventPoster),
          workspace_(workspace) {}
    PermissionsManager(const PermissionsManager&) = delete;
    PermissionsManager& operator=(const PermissionsManager&) = delete;

    AuthorizationStatus microphoneAuthorization();
    // How many microphones the sound server lists; unset: not known (the
    // microphone then counts as present once access is granted).
    std::function<std::size_t()> countMicrophones;
    bool hasMicrophone() { return !countMicrophones || countMicrophones() > 0; }
    bool hasInputMonitoring();
    bool hasAccessibility();

    // Restricted or denied: opens the Microphone pane and never calls
    // `completion`. Not determined, or the sound server unreachable: asks
    // (tries to reach it again), then reports the answer. Authorised:
    // reports true at once.
    void requestMicrophoneAccess(std::function<void(bool granted)> completion);
    // True when already available. Otherwise asks where the platform can,
    // opens the Input Monitoring pane 0.5 s later and answers false.
    bool requestInputMonitoringAccess();
    // The same for Accessibility (post access) and its pane.
    bool requestAccessibilityAccess();

    void openPrivacyPane(PrivacyPane pane);
    // The help page's "Key bindings on Wayland", for desktops where the
    // push-to-talk key is the desktop's own key binding.
    void openKeyBindingHelp() { workspace_.openURL(helpPages::keyBindings); }

private:
    void openPaneLater(PrivacyPane pane);

    dispatch::Dispatcher& dispatcher_;
    MediaAuthorization& media_;
    EventTap& eventTap_;
    EventPoster& eventPoster_;
    Workspace& workspace_;

    dispatch::Lifetime lifetime_;  // last: dies first
};

}  // namespace wordlark
