#pragma once
// Opens the file-transcription window: builds it with a fresh view model on
// first use, brings it forward later, and forgets it when it closes (the
// window cancels its running file job then). The application keeps one
// controller for the run.
//
// Thread safety: GUI thread only.

#include "speech/TranscribeFileViewModel.h"
#include "speech/ui/TranscribeFileView.h"

#include <QPointer>

namespace wordlark {

class TranscribeFileWindowController {
public:
    // The services must outlive the controller.
    explicit TranscribeFileWindowController(TranscribeFileServices services);
    ~TranscribeFileWindowController();
    TranscribeFileWindowController(const TranscribeFileWindowController&) = delete;
    TranscribeFileWindowController& operator=(const TranscribeFileWindowController&) = delete;

    // Shows the window, building it if there is none, centred on the screen.
    void showWindow();

    // The window while it is open.
    TranscribeFileWindow* window() const { return window_; }

private:
    TranscribeFileServices services_;
    QPointer<TranscribeFileWindow> window_;
};

}  // namespace wordlark
