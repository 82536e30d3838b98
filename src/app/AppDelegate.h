#pragma once
// The application delegate: created at program entry, alive for the whole
// run. Owns the dictation controller and the shell around it; its
// operations are spread over files by concern:
//   AppDelegateStartup.cpp    - start-up, the setup flow, permissions and
//                               preference changes;
//   AppDelegateMenu.cpp       - the tray menu and its actions;
//   AppDelegateStatusDisplay.cpp - refreshing the tray icon and status line.
//
// Threading: construct, destroy and call every operation on the main queue.
// Completions and callbacks handed to other services hold the delegate
// weakly and do nothing once it is gone.

#include "app/AppShell.h"
#include "app/DictationController.h"
#include "app/MicrophoneList.h"
#include "dispatch/Lifetime.h"
#include "dispatch/NotificationCenter.h"
#include "dispatch/Queue.h"
#include "hotkey/HotkeyManager.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace wordlark {

class AppDelegate {
public:
    AppDelegate(AppServices services, AppShellServices shell);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    DictationController& dictation() { return dictation_; }
    const DictationController& dictation() const { return dictation_; }

    // --- Start-up (AppDelegateStartup.cpp) ---

    void applicationDidFinishLaunching();
    bool needsSetup();
    bool isInputMonitoringGranted();
    void beginSetupFlow();
    void startEngine();
    void checkInputMonitoring();
    void checkMicrophonePermission();
    void handleModelLoadError(const std::string& message);
    void handlePreferencesChanged();
    bool engineStarted() const { return engineStarted_; }
    bool isWizardFlow() const { return isWizardFlow_; }
    bool inputMonitoringMissing() const { return inputMonitoringMissing_; }
    bool microphonePermissionMissing() const { return microphonePermissionMissing_; }
    MicrophoneList* microphones() { return microphones_.get(); }

    // --- Tray menu (AppDelegateMenu.cpp) ---

    void createStatusItem();
    void rebuildMenu();
    std::string statusText() const;
    StatusMenuState statusMenuState();
    void menuWillOpen();
    void menuDidClose();
    void performMenuAction(MenuAction action, const std::optional<std::string>& representedObject);
    void requestMicrophoneFromMenu();
    void requestInputMonitoringFromMenu();
    void copyLastTranscription();
    void selectLanguage(std::optional<std::string> code);

    // --- Status display (AppDelegateStatusDisplay.cpp) ---

    // Refreshes the tray icon and status line on the next turn of the main
    // queue (always after the current step).
    void updateStatusDisplay() { dictation_.updateStatusDisplay(); }

private:
    void refreshStatusItem(AppState state);
    void rebuildMenuIfStatusItemExists();

    AppServices services_;
    AppShellServices shell_;
    std::unique_ptr<MicrophoneList> microphones_;
    bool isWizardFlow_ = false;
    bool engineStarted_ = false;
    bool inputMonitoringMissing_ = false;
    bool microphonePermissionMissing_ = false;
    std::string lastHotkeyOption_;
    bool lastCopyLastTranscriptionMenuEnabled_ = true;
    std::optional<std::string> lastTranscribeFileShortcut_;
    NotificationCenter::TokenPtr hotkeyObserver_;
    NotificationCenter::TokenPtr micGrantedObserver_;
    NotificationCenter::TokenPtr inputMonitoringGrantedObserver_;
    DictationController dictation_;

    dispatch::Lifetime lifetime_;  // last: dies first
};

}  // namespace wordlark
