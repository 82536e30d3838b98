#include "presentation/ui/AboutWindowController.h"

#include "presentation/AboutTexts.h"
#include "presentation/ui/PillArtwork.h"
#include "presentation/ui/WindowPresentation.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace wordlark {

namespace {

constexpr int kContentWidth = 300;  // inside the padding
constexpr int kPadding = 24;
constexpr int kSpacing = 12;
constexpr int kIconSize = 80;
constexpr qreal kIconCornerRadius = 16;

// Text styles of the window, in pixels.
constexpr int kTitlePixels = 22;
constexpr int kSubheadlinePixels = 12;
constexpr int kCaptionPixels = 11;

QFont fontOf(int pixels, QFont::Weight weight) {
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

QLabel* makeLabel(const QString& text, int pixels, QFont::Weight weight, bool secondary, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(fontOf(pixels, weight));
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    if (secondary) {
        QPalette palette = label->palette();
        QColor color = palette.color(QPalette::WindowText);
        color.setAlphaF(0.6f);
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    }
    return label;
}

// The application's icon (or our own artwork when none is set), 80 × 80,
// clipped to a rounded square.
QPixmap iconPixmap(qreal ratio) {
    initPresentationResources();
    QIcon icon = QGuiApplication::windowIcon();
    if (icon.isNull()) icon = QIcon(QStringLiteral(":/images/wordlark.svg"));
    const QSize pixels(static_cast<int>(kIconSize * ratio), static_cast<int>(kIconSize * ratio));
    QPixmap source = icon.pixmap(pixels);
    QPixmap clipped(pixels);
    clipped.fill(Qt::transparent);
    QPainter painter(&clipped);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(pixels)), kIconCornerRadius * ratio, kIconCornerRadius * ratio);
    painter.setClipPath(clip);
    painter.drawPixmap(QRect(QPoint(0, 0), pixels), source);
    painter.end();
    clipped.setDevicePixelRatio(ratio);
    return clipped;
}

}  // namespace

AboutView::AboutView(const QString& version, const QString& statistics, QWidget* parent) : QWidget(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    stack->setSpacing(kSpacing);

    auto* icon = new QLabel(this);
    icon->setFixedSize(kIconSize, kIconSize);
    icon->setPixmap(iconPixmap(devicePixelRatioF()));
    stack->addWidget(icon, 0, Qt::AlignHCenter);

    stack->addWidget(makeLabel(QStringLiteral("Wordlark"), kTitlePixels, QFont::Bold, false, this));
    stack->addWidget(makeLabel(version, kCaptionPixels, QFont::Normal, true, this));
    stack->addWidget(makeLabel(QString::fromStdString(aboutTaglineText()), kSubheadlinePixels, QFont::Normal, true, this));
    stack->addWidget(makeLabel(statistics, kCaptionPixels, QFont::DemiBold, true, this));
    auto* credits = makeLabel(QString::fromStdString(aboutCreditsTextOfThisBuild()), kCaptionPixels, QFont::Normal,
                              true, this);
    credits->setObjectName(QStringLiteral("aboutCredits"));
    credits->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack->addWidget(credits);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->setContentsMargins(0, 4, 0, 0);
    visitWebsite_ = new QPushButton(tr("Visit Website"), this);
    visitWebsite_->setDefault(true);
    visitWebsite_->setAutoDefault(true);
    row->addStretch();
    row->addWidget(visitWebsite_);
    row->addStretch();
    stack->addLayout(row);

    setFixedWidth(kContentWidth + 2 * kPadding);
}

AboutWindow::AboutWindow(const QString& version, const QString& statistics, std::function<void()> onVisitWebsite,
                         std::function<void()> onClose)
    : QDialog(nullptr), view_(new AboutView(version, statistics, this)), onClose_(std::move(onClose)) {
    // Titled and closable only; an ordinary window, so that the browser
    // "Visit Website" opens comes in front of it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(tr("About Wordlark"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(view_);
    QObject::connect(view_->visitWebsiteButton(), &QPushButton::clicked, this,
                     [this, visit = std::move(onVisitWebsite)] {
                         visit();
                         close();
                     });
}

void AboutWindow::closeEvent(QCloseEvent* event) {
    QDialog::closeEvent(event);
    if (event->isAccepted() && onClose_) std::exchange(onClose_, nullptr)();
}

void AboutWindow::done(int result) {
    // Escape closes the window like its close button does.
    QDialog::done(result);
    if (onClose_) std::exchange(onClose_, nullptr)();
}

AboutWindowController::AboutWindowController(Preferences preferences, Workspace& workspace, std::string websiteURL)
    : preferences_(preferences), workspace_(workspace), websiteURL_(std::move(websiteURL)) {}

AboutWindowController::~AboutWindowController() { delete window_.data(); }

std::string AboutWindowController::defaultWebsiteURL() {
#ifdef WORDLARK_WEBSITE_URL
    return WORDLARK_WEBSITE_URL;
#else
    return "https://wordlark.org";
#endif
}

void AboutWindowController::showAboutWindow() {
    if (window_) {
        window_->raise();
        window_->activateWindow();
        return;
    }
    auto* window = new AboutWindow(
        QString::fromStdString(aboutVersionTextOfThisBuild()),
        QString::fromStdString(aboutStatisticsText(preferences_.totalSecondsTranscribed())),
        // The controller deletes a window still open when it goes, so these
        // never outlive it.
        [this] { workspace_.openURL(websiteURL_); }, [this] { window_.clear(); });
    window_ = window;
    presentCentred(window);
}

}  // namespace wordlark
