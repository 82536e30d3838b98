#pragma once
// The setup wizard's window on Qt: a normal top-level window of 480 × 620
// titled "Wordlark Setup" (so the application has a taskbar entry while it
// is open), holding the three pages and switching between them as the view
// model's page changes. Main thread only.

#include "onboarding/SetupWizardController.h"
#include "onboarding/ui/SetupWizardPages.h"

#include <QWidget>

class QStackedLayout;

namespace wordlark {

class QtSetupWizardWindow final : public QWidget, public SetupWizardWindow {
public:
    explicit QtSetupWizardWindow(std::shared_ptr<SetupWizardViewModel> viewModel);
    ~QtSetupWizardWindow() override;

    void present() override;
    void close() override;

    SetupWizardViewModel& viewModel() { return *viewModel_; }
    wizardui::CompletePage* completePage() const { return complete_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void showPage(WizardPage page);

    std::shared_ptr<SetupWizardViewModel> viewModel_;
    QStackedLayout* pages_;
    wizardui::StepsPage* steps_;
    wizardui::PreparingPage* preparing_;
    wizardui::CompletePage* complete_;
    Observable<WizardPage>::Subscription pageSubscription_;
    bool appeared_ = false;
};

// The window factory for SetupWizardController. The window deletes itself
// once the controller and the close are done with it.
SetupWizardController::WindowFactory qtSetupWizardWindowFactory();

// Raises the application's windows titled "Wordlark Setup": the poller's
// bring-to-front after a permission was granted elsewhere.
void raiseSetupWizardWindows();

// Makes the controller treat the close that follows the application's quit
// as no dismissal.
void followApplicationQuit(SetupWizardController& controller);

}  // namespace wordlark
