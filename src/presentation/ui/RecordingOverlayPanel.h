#pragma once
// The recording pill's window: a frameless, always-on-top tool window that
// never takes focus, is left alone by the window manager (so it shows on
// every workspace and in no taskbar), and floats above full-screen windows
// when raised. With a compositing manager it is translucent and drops a
// soft shadow; without one, its shape is cut to the capsule.
//
// Thread safety: GUI thread only.

#include "presentation/OverlayPanel.h"
#include "presentation/SystemAppearance.h"
#include "preferences/Preferences.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QPropertyAnimation;

namespace wordlark {

class RecordingPillView;

// The top-level window; the pill view sits inside, inset by the shadow's
// margin.
class PillWindow final : public QWidget {
    Q_OBJECT

public:
    PillWindow(RecordingPillView* pill, bool composited);
    RecordingPillView* pill() const { return pill_; }
    int shadowMargin() const { return margin_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    RecordingPillView* pill_;
    int margin_;
    bool composited_;
};

class RecordingOverlayPanel final : public OverlayPanel {
public:
    // `mapsWindow` false: the pill is laid out but never put on screen.
    RecordingOverlayPanel(RecordingPillViewModel& viewModel, Preferences preferences, ColorScheme environment,
                          double mediaRegionWidth, bool mapsWindow = true);
    ~RecordingOverlayPanel() override;

    OverlaySize fittingSize() override;
    void setFrame(const OverlayRect& frame) override;
    void animateFrame(const OverlayRect& frame, double duration) override;
    void setAlpha(double alpha) override;
    void animateAlpha(double alpha, double duration) override;
    void orderFrontRegardless() override;
    void orderOut() override;

    PillWindow* window() const { return window_.get(); }

private:
    QRect windowGeometry(const OverlayRect& frame) const;

    std::unique_ptr<PillWindow> window_;
    bool mapsWindow_;
    QPointer<QPropertyAnimation> frameAnimation_;
    QPointer<QPropertyAnimation> alphaAnimation_;
};

// Builds the Qt panels; the main screen is the primary screen, its visible
// frame the available geometry (without panels and docks).
//
// `mapsWindows` false: the panels never go on screen. Native Wayland
// windows cannot be kept from taking the keyboard focus when they appear
// (mutter and KWin focus them), so where Wordlark's windows are native
// Wayland ones the pill stays off rather than take the focus from the field
// the text is meant for; the tray and the sounds tell the state.
class QtOverlayHost final : public OverlayHost {
public:
    QtOverlayHost(Preferences preferences, SystemAppearance& appearance, bool mapsWindows = true)
        : preferences_(preferences), appearance_(appearance), mapsWindows_(mapsWindows) {}

    std::shared_ptr<OverlayPanel> makePanel(RecordingPillViewModel& viewModel, double mediaRegionWidth) override;
    std::optional<OverlayRect> mainScreenVisibleFrame() const override;

    // The panel built last, while it exists (for tests and screenshots).
    std::shared_ptr<RecordingOverlayPanel> lastPanel() const { return lastPanel_.lock(); }

private:
    Preferences preferences_;
    SystemAppearance& appearance_;
    bool mapsWindows_;
    std::weak_ptr<RecordingOverlayPanel> lastPanel_;
};

}  // namespace wordlark
