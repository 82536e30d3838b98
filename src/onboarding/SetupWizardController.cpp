#include "onboarding/SetupWizardController.h"

namespace wordlark {

SetupWizardController::SetupWizardController(SetupWizardServices services, WindowFactory makeWindow)
    : services_(std::move(services)), makeWindow_(std::move(makeWindow)) {}

SetupWizardController::~SetupWizardController() {
    if (window_) window_->onWillClose = nullptr;
}

void SetupWizardController::showWizard() {
    if (window_) {
        window_->present();
        return;
    }
    activationPolicy = ActivationPolicy::regular;

    auto viewModel = std::make_shared<SetupWizardViewModel>(services_);
    auto call = [this](std::function<void()> SetupWizardController::*callback) {
        return lifetime_.guard([this, callback] {
            if (this->*callback) (this->*callback)();
        });
    };
    viewModel->onAppReady = call(&SetupWizardController::onAppReady);
    viewModel->onModelDownloaded = call(&SetupWizardController::onModelDownloaded);
    viewModel->onModelRetry = call(&SetupWizardController::onModelRetry);
    viewModel->onComplete = lifetime_.guard([this] { complete(); });

    viewModel_ = viewModel;
    window_ = makeWindow_(viewModel);
    window_->onWillClose = lifetime_.guard([this] { windowWillClose(); });
    window_->present();
}

void SetupWizardController::complete() {
    services_.preferences.setSetupWizardInProgress(false);
    closeProgrammatically();
    if (onSetupComplete) onSetupComplete();
}

void SetupWizardController::closeProgrammatically() {
    // The flag is consumed by the close that follows; without a window no
    // close follows, and a flag left set would swallow a later dismissal.
    if (window_) {
        closedProgrammatically_ = true;
        auto window = window_;
        window->close();
        releaseWindow();
        closedProgrammatically_ = false;
    }
    activationPolicy = ActivationPolicy::accessory;
}

void SetupWizardController::applicationWillTerminate() { closedProgrammatically_ = true; }

void SetupWizardController::windowWillClose() {
    if (closedProgrammatically_) {
        closedProgrammatically_ = false;
        return;
    }
    activationPolicy = ActivationPolicy::accessory;
    releaseWindow();
    if (onSetupDismissed) onSetupDismissed();
}

void SetupWizardController::releaseWindow() {
    if (!window_) return;
    window_->onWillClose = nullptr;
    // The close may have started inside the view model's own call stack (the
    // Done button): let go of both once that stack has unwound.
    services_.dispatcher.mainQueue().async([window = std::move(window_), viewModel = std::move(viewModel_)] {
        if (viewModel) viewModel->disappear();
    });
    window_.reset();
    viewModel_.reset();
}

}  // namespace wordlark
