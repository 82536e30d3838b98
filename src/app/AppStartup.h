#pragma once
// Start-up: from launch to a running engine (or the setup wizard first),
// the setup flow, and the observers that keep permissions and preferences
// current once the engine runs.
//
// Threading: main queue. Callbacks handed to other services hold it weakly
// and do nothing once it is gone.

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

class AppStartup {
public:
    AppStartup(AppServices services, AppShellServices shell, DictationController& dictation,
               MicrophoneList& microphones, PermissionWatch& permissions, StatusMenuController& menu);
    ~AppStartup();
    AppStartup(const AppStartup&) = delete;
    AppStartup& operator=(const AppStartup&) = delete;

    void applicationDidFinishLaunching();
    // Whether the setup wizard has to run first: it was left unfinished,
    // the model is not downloaded, or a permission is missing.
    bool needsSetup();
    void beginSetupFlow();
    // Starts listening for the key, loading the model and watching the
    // microphones and permissions; only the first call does anything.
    void startEngine();
    void handleModelLoadError(const std::string& message);
    void handlePreferencesChanged();
    bool engineStarted() const { return engineStarted_; }
    bool isWizardFlow() const { return isWizardFlow_; }

private:
    AppServices services_;
    AppShellServices shell_;
    DictationController& dictation_;
    MicrophoneList& microphones_;
    PermissionWatch& permissions_;
    StatusMenuController& menu_;
    bool isWizardFlow_ = false;
    bool engineStarted_ = false;
    // The preferences the menu or the key depend on, as last seen.
    std::string lastHotkeyOption_;
    bool lastCopyLastTranscriptionMenuEnabled_ = true;
    std::optional<std::string> lastTranscribeFileShortcut_;
    NotificationCenter::TokenPtr hotkeyObserver_;
    NotificationCenter::TokenPtr micGrantedObserver_;
    NotificationCenter::TokenPtr inputMonitoringGrantedObserver_;
    dispatch::Lifetime lifetime_;  // last: dies first
};

}  // namespace wordlark
