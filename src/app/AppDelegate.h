#pragma once
// The application delegate: created at program entry, alive for the whole
// run. Owns the dictation controller and the shell around it:
//   DictationController  - one press of the push-to-talk key turned into
//                          delivered text;
//   MicrophoneList       - the microphones offered and the one chosen;
//   PermissionWatch      - which permission is missing;
//   StatusMenuController - the tray icon, its status line and its menu;
// and runs start-up itself (AppDelegateStartup.cpp): the setup flow and
// preference changes.
//
// Threading: construct, destroy and call every operation on the main queue.
// Callbacks handed to other services hold the delegate weakly and do
// nothing once it is gone.

#include "app/AppShell.h"
#include "app/DictationController.h"
#include "app/MicrophoneList.h"
#include "app/PermissionWatch.h"
#include "app/StatusMenuController.h"
#include "dispatch/Lifetime.h"
#include "dispatch/NotificationCenter.h"

#include <optional>
#include <string>

namespace wordlark {

class AppDelegate {
public:
    AppDelegate(AppServices services, AppShellServices shell);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    DictationController& dictation() { return dictation_; }
    const DictationController& dictation() const { return dictation_; }
    MicrophoneList& microphones() { return microphones_; }
    PermissionWatch& permissions() { return permissions_; }
    StatusMenuController& menu() { return menu_; }

    // --- Start-up (AppDelegateStartup.cpp) ---

    void applicationDidFinishLaunching();
    bool needsSetup();
    void beginSetupFlow();
    void startEngine();
    void handleModelLoadError(const std::string& message);
    void handlePreferencesChanged();
    bool engineStarted() const { return engineStarted_; }
    bool isWizardFlow() const { return isWizardFlow_; }

private:
    AppServices services_;
    AppShellServices shell_;
    MicrophoneList microphones_;
    DictationController dictation_;
    PermissionWatch permissions_;
    StatusMenuController menu_;
    bool isWizardFlow_ = false;
    bool engineStarted_ = false;
    std::string lastHotkeyOption_;
    bool lastCopyLastTranscriptionMenuEnabled_ = true;
    std::optional<std::string> lastTranscribeFileShortcut_;
    NotificationCenter::TokenPtr hotkeyObserver_;
    NotificationCenter::TokenPtr micGrantedObserver_;
    NotificationCenter::TokenPtr inputMonitoringGrantedObserver_;

    dispatch::Lifetime lifetime_;  // last: dies first
};

}  // namespace wordlark
