#pragma once
// The application delegate: created at program entry, alive for the whole
// run. Owns the parts of the application and wires them together:
//   DictationController  - one press of the push-to-talk key turned into
//                          delivered text;
//   MicrophoneList       - the microphones offered and the one chosen;
//   PermissionWatch      - which permission is missing;
//   StatusMenuController - the tray icon, its status line and its menu;
//   AppStartup           - start-up, the setup flow and preference changes.
//
// Threading: construct, destroy and call every operation on the main queue.

#include "app/AppShell.h"
#include "app/AppStartup.h"
#include "app/DictationController.h"
#include "app/MicrophoneList.h"
#include "app/PermissionWatch.h"
#include "app/StatusMenuController.h"

namespace wordlark {

class AppDelegate {
public:
    AppDelegate(AppServices services, AppShellServices shell);
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    void applicationDidFinishLaunching() { startup_.applicationDidFinishLaunching(); }

    DictationController& dictation() { return dictation_; }
    const DictationController& dictation() const { return dictation_; }
    MicrophoneList& microphones() { return microphones_; }
    PermissionWatch& permissions() { return permissions_; }
    StatusMenuController& menu() { return menu_; }
    AppStartup& startup() { return startup_; }

private:
    // In the order they depend on each other; destroyed the other way.
    MicrophoneList microphones_;
    DictationController dictation_;
    PermissionWatch permissions_;
    StatusMenuController menu_;
    AppStartup startup_;
};

}  // namespace wordlark
