#pragma once
// Puts the recording pill on screen: shows it when a recording starts,
// switches it to transcribing or to a notice, moves and resizes it when its
// content changes, fades it out, and hides it by itself a fixed time after
// a notice. The dictation controller drives it through these operations.
//
// Thread safety: main queue only. The delayed hide, the deferred layout
// update and the end of a fade-out are queued on the main queue and do
// nothing once the overlay is gone.

#include "dispatch/Lifetime.h"
#include "dispatch/Queue.h"
#include "presentation/OverlayPanel.h"
#include "presentation/RecordingIndicator.h"
#include "presentation/RecordingPillViewModel.h"
#include "preferences/Preferences.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wordlark {

class RecordingOverlay final : public RecordingIndicator {
public:
    static constexpr double kFadeDuration = 0.15;
    static constexpr double kLayoutDuration = 0.15;
    static constexpr double kScreenMargin = 20;
    static constexpr double kMediaRegionWidth = 104;
    static constexpr double kErrorDelay = 2.0;
    static constexpr double kCopiedDelay = 1.2;
    static constexpr double kAccessibilityFallbackDelay = 3.0;
    static constexpr double kNoSpeechDelay = 1.5;

    RecordingOverlay(Preferences preferences, dispatch::Queue& mainQueue, OverlayHost& host);
    ~RecordingOverlay();
    RecordingOverlay(const RecordingOverlay&) = delete;
    RecordingOverlay& operator=(const RecordingOverlay&) = delete;

    // Shows the pill in its recording state: elapsed time from 0:00, a
    // silent waveform, timers running. Cancels a pending automatic hide.
    void show() override;
    // Fades the panel out and removes it, then calls `completion`; without a
    // panel, calls it at once.
    void hide(std::function<void()> completion);
    void hide() override { hide({}); }
    // Hides after `delay` seconds unless show, hide or another schedule
    // comes first.
    void scheduleAutoHide(double delay, std::function<void()> completion = {});
    // On the next turn of the main queue: re-measures the pill and animates
    // the panel to its new size and place.
    void updateLayout();

    void presentError(const std::string& message) override;  // hides after 2.0 s
    void presentCopiedNotice() override;                      // hides after 1.2 s
    void presentAccessibilityFallbackNotice() override;       // hides after 3.0 s
    void presentNoSpeechNotice() override;                    // hides after 1.5 s
    void presentModelLoading() override;                      // stays until hidden or replaced
    // Switches the recording content to its progress bar; only while shown.
    void presentTranscribing() override;
    // Stores the level, limited to 0…1, for the waveform.
    void updateAudioLevel(float level) override;

    // Where a pill of `width` × `height` goes on the main screen, per the
    // overlayPosition preference, 20 pixels from the visible edges.
    OverlayPoint overlayOrigin(double width, double height) const;

    RecordingPillViewModel& viewModel() { return viewModel_; }
    bool isShown() const { return window_ != nullptr; }

private:
    void presentNotice(const std::function<void()>& setFields, std::optional<double> hideDelay);
    void cancelPendingAutoHide();

    Preferences preferences_;
    dispatch::Queue& mainQueue_;
    OverlayHost& host_;
    std::shared_ptr<OverlayPanel> window_;  // the panel while shown (or fading in)
    RecordingPillViewModel viewModel_;
    std::shared_ptr<dispatch::WorkItem> pendingAutoHide_;
    std::vector<std::weak_ptr<OverlayPanel>> fadingPanels_;  // still fading out
    dispatch::Lifetime lifetime_;                            // last: dies first
};

}  // namespace wordlark
