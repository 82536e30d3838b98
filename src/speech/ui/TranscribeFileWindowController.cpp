#include "speech/ui/TranscribeFileWindowController.h"

#include "presentation/ui/WindowPresentation.h"

namespace wordlark {

TranscribeFileWindowController::TranscribeFileWindowController(TranscribeFileServices services)
    : services_(std::move(services)) {}

TranscribeFileWindowController::~TranscribeFileWindowController() { delete window_.data(); }

void TranscribeFileWindowController::showWindow() {
    if (window_) {
        window_->raise();
        window_->activateWindow();
        return;
    }
    // The controller deletes a window still open when it goes, so the close
    // callback never outlives it.
    auto* window = new TranscribeFileWindow(std::make_unique<TranscribeFileViewModel>(services_),
                                            [this] { window_.clear(); });
    window_ = window;
    presentCentred(window);
}

}  // namespace wordlark
