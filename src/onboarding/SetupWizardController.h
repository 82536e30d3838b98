#pragma once
// Owns the setup wizard's window and reports to the application through
// callbacks. While the window is open the application is a normal one with
// a taskbar entry; otherwise it lives in the system tray only.
//
// The window itself is the UI layer's (SetupWizardWindow below); the
// controller builds the view model and asks a factory for a window showing
// it. Threading: main queue only. Callbacks are called on the main queue; a
// callback that captures its owner must hold it weakly.

#include "common/Observable.h"
#include "dispatch/Lifetime.h"
#include "onboarding/SetupWizardViewModel.h"

#include <functional>
#include <memory>

namespace wordlark {

// Whether the application shows a taskbar entry (regular) or lives in the
// system tray only (accessory).
enum class ActivationPolicy { accessory, regular };

// A window showing the wizard. The controller keeps it while it is open.
class SetupWizardWindow {
public:
    virtual ~SetupWizardWindow() = default;
    // Raises the window, gives it keyboard focus and activates the
    // application.
    virtual void present() = 0;
    // Closes the window. Its close handling (onWillClose) runs before this
    // returns.
    virtual void close() = 0;

    // Set by the controller: the window is about to close, whoever closed it.
    std::function<void()> onWillClose;
};

class SetupWizardController {
public:
    using WindowFactory =
        std::function<std::shared_ptr<SetupWizardWindow>(std::shared_ptr<SetupWizardViewModel> viewModel)>;

    SetupWizardController(SetupWizardServices services, WindowFactory makeWindow);
    ~SetupWizardController();
    SetupWizardController(const SetupWizardController&) = delete;
    SetupWizardController& operator=(const SetupWizardController&) = delete;

    // Shows the window, creating it (and a fresh view model) if needed.
    void showWizard();
    // Closes the window without reporting a dismissal.
    void closeProgrammatically();
    // The application is quitting: the close that follows is no dismissal.
    void applicationWillTerminate();

    bool isShown() const { return window_ != nullptr; }
    // The view model of the open window (none when closed).
    std::shared_ptr<SetupWizardViewModel> viewModel() const { return viewModel_; }

    // The preparing page came on screen: load the speech model now.
    std::function<void()> onAppReady;
    // The speech model is on disk (may come more than once).
    std::function<void()> onModelDownloaded;
    // The user asked to retry loading the model.
    std::function<void()> onModelRetry;
    // The user finished the wizard (the window is already closed).
    std::function<void()> onSetupComplete;
    // The user closed the window before finishing.
    std::function<void()> onSetupDismissed;

    Observable<ActivationPolicy> activationPolicy{ActivationPolicy::accessory};

private:
    void windowWillClose();
    void complete();
    void releaseWindow();

    SetupWizardServices services_;
    WindowFactory makeWindow_;
    std::shared_ptr<SetupWizardWindow> window_;
    std::shared_ptr<SetupWizardViewModel> viewModel_;
    bool closedProgrammatically_ = false;

    dispatch::Lifetime lifetime_;  // last: dies first
};

}  // namespace wordlark
