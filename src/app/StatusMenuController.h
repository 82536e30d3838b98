#pragma once
// The tray item: its icon and status line, which follow the dictation and
// the model, and its menu, built as a whole from the current state
// (StatusMenu.h) and rebuilt when that state changes, with its actions.
//
// Threading: main queue.

#include "app/AppShell.h"
#include "app/DictationController.h"
#include "app/MicrophoneList.h"
#include "app/PermissionWatch.h"
#include "app/StatusMenu.h"
#include "dispatch/Lifetime.h"

#include <functional>
#include <optional>
#include <string>

namespace wordlark {

class StatusMenuController {
public:
    StatusMenuController(AppServices services, AppShellServices shell, DictationController& dictation,
                         MicrophoneList& microphones, PermissionWatch& permissions);
    StatusMenuController(const StatusMenuController&) = delete;
    StatusMenuController& operator=(const StatusMenuController&) = delete;

    // What the menu asks of start-up: whether setup is unfinished (the
    // menu then offers it), and showing the setup wizard.
    std::function<bool()> needsSetup;
    std::function<void()> onShowSetupWizard;

    void createStatusItem();
    void rebuildMenu();
    void rebuildMenuIfStatusItemExists();
    std::string statusText() const;
    StatusMenuState statusMenuState();
    void menuWillOpen();
    void menuDidClose();
    void performMenuAction(MenuAction action, const std::optional<std::string>& representedObject);
    void copyLastTranscription();
    void selectLanguage(std::optional<std::string> code);

    // Refreshes the tray icon and status line on the next turn of the main
    // queue (always after the current step).
    void updateStatusDisplay() { dictation_.updateStatusDisplay(); }

private:
    void refreshStatusItem(AppState state);

    AppServices services_;
    AppShellServices shell_;
    DictationController& dictation_;
    MicrophoneList& microphones_;
    PermissionWatch& permissions_;
    dispatch::Lifetime lifetime_;  // last: dies first
};

}  // namespace wordlark
