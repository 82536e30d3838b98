#include "presentation/ui/RecordingOverlayPanel.h"

#include "presentation/ui/PillArtwork.h"
#include "presentation/ui/RecordingPillView.h"

#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QRegion>
#include <QScreen>
#include <QVBoxLayout>

#include <X11/Xlib.h>

#include <cmath>

namespace wordlark {

namespace {

constexpr int kShadowMargin = 24;
constexpr qreal kShadowBlur = 18;
constexpr qreal kShadowOffsetY = 3;

// Whether translucent windows are blended with what lies below: always on
// Wayland; on X11 only while a compositing manager owns _NET_WM_CM_S<n>.
bool desktopIsComposited() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return true;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->display()) return false;
    Display* display = x11->display();
    std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
    Atom atom = XInternAtom(display, selection.c_str(), False);
    return atom != None && XGetSelectionOwner(display, atom) != None;
}

// The default timing curve of window animations ("ease").
QEasingCurve defaultTiming() { return cubicTiming(0.25, 0.1, 0.25, 1); }

}  // namespace

PillWindow::PillWindow(RecordingPillView* pill, bool composited)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint |
                           Qt::NoDropShadowWindowHint),
      pill_(pill),
      margin_(composited ? kShadowMargin : 0),
      composited_(composited) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setAttribute(Qt::WA_X11NetWmWindowTypeNotification);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("Wordlark"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(margin_, margin_, margin_, margin_);
    layout->addWidget(pill_);
    pill_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    if (composited_) {
        auto* shadow = new QGraphicsDropShadowEffect(pill_);
        shadow->setBlurRadius(kShadowBlur);
        shadow->setOffset(0, kShadowOffsetY);
        shadow->setColor(QColor(0, 0, 0, 90));
        pill_->setGraphicsEffect(shadow);
    }
}

void PillWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!composited_) {
        // No blending below: cut the window to the capsule instead of
        // showing its transparent corners as black.
        const qreal radius = height() / 2.0;
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), radius, radius);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
}

RecordingOverlayPanel::RecordingOverlayPanel(RecordingPillViewModel& viewModel, Preferences preferences,
                                             ColorScheme environment, double mediaRegionWidth, bool mapsWindow)
    : window_(std::make_unique<PillWindow>(
          new RecordingPillView(viewModel, preferences, environment, mediaRegionWidth), desktopIsComposited())),
      mapsWindow_(mapsWindow) {}

RecordingOverlayPanel::~RecordingOverlayPanel() {
    if (frameAnimation_) frameAnimation_->stop();
    if (alphaAnimation_) alphaAnimation_->stop();
}

OverlaySize RecordingOverlayPanel::fittingSize() {
    auto size = window_->pill()->sizeHint();
    return {static_cast<double>(size.width()), static_cast<double>(size.height())};
}

QRect RecordingOverlayPanel::windowGeometry(const OverlayRect& frame) const {
    const int m = window_->shadowMargin();
    return QRect(static_cast<int>(std::lround(frame.x)) - m, static_cast<int>(std::lround(frame.y)) - m,
                 static_cast<int>(std::lround(frame.width)) + 2 * m,
                 static_cast<int>(std::lround(frame.height)) + 2 * m);
}

void RecordingOverlayPanel::setFrame(const OverlayRect& frame) { window_->setGeometry(windowGeometry(frame)); }

void RecordingOverlayPanel::animateFrame(const OverlayRect& frame, double duration) {
    if (frameAnimation_) frameAnimation_->stop();
    auto* animation = new QPropertyAnimation(window_.get(), "geometry", window_.get());
    animation->setDuration(static_cast<int>(std::lround(duration * 1000)));
    animation->setStartValue(window_->geometry());
    animation->setEndValue(windowGeometry(frame));
    animation->setEasingCurve(defaultTiming());
    frameAnimation_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void RecordingOverlayPanel::setAlpha(double alpha) {
    if (alphaAnimation_) alphaAnimation_->stop();
    window_->setWindowOpacity(alpha);
}

void RecordingOverlayPanel::animateAlpha(double alpha, double duration) {
    if (alphaAnimation_) alphaAnimation_->stop();
    auto* animation = new QPropertyAnimation(window_.get(), "windowOpacity", window_.get());
    animation->setDuration(static_cast<int>(std::lround(duration * 1000)));
    animation->setStartValue(window_->windowOpacity());
    animation->setEndValue(alpha);
    animation->setEasingCurve(defaultTiming());
    alphaAnimation_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void RecordingOverlayPanel::orderFrontRegardless() {
    if (!mapsWindow_) return;
    window_->show();
    window_->raise();
}

void RecordingOverlayPanel::orderOut() { window_->hide(); }

std::shared_ptr<OverlayPanel> QtOverlayHost::makePanel(RecordingPillViewModel& viewModel, double mediaRegionWidth) {
    auto panel = std::make_shared<RecordingOverlayPanel>(viewModel, preferences_, appearance_.colorScheme(),
                                                         mediaRegionWidth, mapsWindows_);
    lastPanel_ = panel;
    return panel;
}

std::optional<OverlayRect> QtOverlayHost::mainScreenVisibleFrame() const {
    auto* screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    auto area = screen->availableGeometry();
    return OverlayRect{static_cast<double>(area.x()), static_cast<double>(area.y()),
                       static_cast<double>(area.width()), static_cast<double>(area.height())};
}

}  // namespace wordlark
