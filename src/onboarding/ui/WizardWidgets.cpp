#include "onboarding/ui/WizardWidgets.h"

#include "presentation/Contrast.h"
#include "presentation/ui/ReadableColors.h"

#include "common/Texts.h"

#include <QApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <utility>

static void initOnboardingResources() {
    Q_INIT_RESOURCE(onboarding);
    Q_INIT_RESOURCE(presentation);
}

namespace wordlark::wizardui {

QFont styledFont(TextStyle style, bool bold) {
    QFont f = QApplication::font();
    int pixels = 13;
    switch (style) {
        case TextStyle::title: pixels = 26; break;
        case TextStyle::title2: pixels = 22; break;
        case TextStyle::title3: pixels = 19; break;
        case TextStyle::headline: pixels = 14; bold = true; break;
        case TextStyle::body: pixels = 13; break;
        case TextStyle::subheadline: pixels = 12; break;
        case TextStyle::caption: pixels = 11; break;
    }
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

QColor accentColor() { return QApplication::palette().color(QPalette::Highlight); }
QColor secondaryTextColor() {
    // Faded as far as 4.5:1 against the window allows.
    return readableFadedText(QApplication::palette(), QPalette::Window, 0.4);
}
QColor dimmedTextColor() { return readableFadedText(QApplication::palette(), QPalette::Window, 0.7); }
QColor doneColor() { return QColor(0x34, 0xC7, 0x59); }
QColor errorColor() {
    return readableColor(QColor(0xE0, 0x35, 0x2B), QApplication::palette().color(QPalette::Window));
}

QString text(std::string_view designed) { return QString::fromStdString(localizedText(designed)); }

QString boldMarked(const QString& marked) {
    QString html = marked.toHtmlEscaped();
    html.replace(QRegularExpression(QStringLiteral("\\*\\*(.+?)\\*\\*")), QStringLiteral("<b>\\1</b>"));
    return html;
}

static QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

QLabel* makeLabel(const QString& content, TextStyle style, bool bold, bool secondary, QWidget* parent) {
    auto* label = new QLabel(content, parent);
    label->setFont(styledFont(style, bold));
    label->setWordWrap(true);
    if (secondary) label->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(secondaryTextColor())));
    return label;
}

QPushButton* makeProminentButton(const QString& content, ButtonSize size, QWidget* parent) {
    auto* button = new QPushButton(content, parent);
    // The accent colour, darkened until white text on it reads at 4.5:1.
    const QColor accent = readableColor(accentColor(), Qt::white);
    const int height = size == ButtonSize::large ? 36 : size == ButtonSize::regular ? 28 : 24;
    const int padding = size == ButtonSize::small ? 10 : 16;
    button->setFont(styledFont(size == ButtonSize::large ? TextStyle::body : TextStyle::subheadline,
                         size != ButtonSize::small));
    button->setFixedHeight(height);
    button->setCursor(Qt::PointingHandCursor);
    // Keyboard focus: a ring in the window's text colour inside the edge.
    // The ring's room is kept (transparent) without focus, so that gaining
    // focus does not take it from the text.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white;"
                                         " border: 2px solid transparent;"
                                         " border-radius: 6px; padding: 0 %2px; }"
                                         "QPushButton:hover { background: %3; }"
                                         "QPushButton:pressed { background: %4; }"
                                         "QPushButton:focus { border: 2px solid %5; }")
                              .arg(accent.name())
                              .arg(padding)
                              .arg(accent.lighter(110).name())
                              .arg(accent.darker(115).name())
                              .arg(QApplication::palette().color(QPalette::WindowText).name()));
    if (size != ButtonSize::large) button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return button;
}

QPushButton* makeLinkButton(const QString& content, QWidget* parent) {
    auto* button = new QPushButton(content, parent);
    button->setFont(styledFont(TextStyle::caption));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 0; text-align: left; }")
                              .arg(accentColor().name()));
    return button;
}

QPixmap tintedImage(const QString& resource, int size, const QColor& color, qreal devicePixelRatio) {
    initOnboardingResources();
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        QSvgRenderer renderer(resource);
        renderer.render(&painter);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), color);
    }
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QPixmap appIcon(int size, qreal devicePixelRatio) {
    initOnboardingResources();
    QIcon icon = QGuiApplication::windowIcon();
    if (icon.isNull()) icon = QIcon(QStringLiteral(":/images/wordlark.svg"));
    return icon.pixmap(QSize(size, size), devicePixelRatio);
}

StepIndicator::StepIndicator(int number, QWidget* parent) : QWidget(parent), number_(number) {
    setFixedSize(28, 28);
}

void StepIndicator::setState(State state) {
    if (state_ == state) return;
    state_ = state;
    update();
}

void StepIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = state_ == State::done ? doneColor() : state_ == State::active ? accentColor() : QColor(128, 128, 128);
    if (state_ == State::waiting) fill.setAlphaF(0.3f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(rect());
    if (state_ == State::done) {
        QPen pen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        QPainterPath check;
        check.moveTo(8.6, 14.4);
        check.lineTo(12.4, 18.0);
        check.lineTo(19.4, 10.0);
        painter.drawPath(check);
        return;
    }
    painter.setPen(state_ == State::active ? QColor(Qt::white) : QColor(128, 128, 128));
    QFont f = styledFont(TextStyle::body, true);
    painter.setFont(f);
    painter.drawText(rect(), Qt::AlignCenter, QString::number(number_));
}

Spinner::Spinner(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
    setFixedSize(32, 32);
    timer_->setInterval(80);
    QObject::connect(timer_, &QTimer::timeout, this, [this] {
        phase_ = (phase_ + 1) % 12;
        update();
    });
    timer_->start();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    QColor base = QApplication::palette().color(QPalette::WindowText);
    for (int i = 0; i < 12; ++i) {
        QColor c = base;
        const int age = (phase_ - i + 12) % 12;
        c.setAlphaF(static_cast<float>(1.0 - age / 13.0) * 0.85f);
        painter.setPen(QPen(c, 3.0, Qt::SolidLine, Qt::RoundCap));
        painter.save();
        painter.rotate(i * 30.0);
        painter.drawLine(QPointF(0, -8), QPointF(0, -14));
        painter.restore();
    }
}

CrossFadeText::CrossFadeText(const QFont& font, const QColor& color, int maxWidth, QWidget* parent)
    : QWidget(parent), color_(color), maxWidth_(maxWidth), animation_(new QVariantAnimation(this)) {
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    animation_->setDuration(400);
    animation_->setEasingCurve(QEasingCurve::InOutQuad);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    QObject::connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        fade_ = value.toReal();
        update();
    });
}

void CrossFadeText::setText(const QString& text, bool animated) {
    if (text == current_) return;
    animation_->stop();
    previous_ = std::exchange(current_, text);
    fade_ = animated ? 0.0 : 1.0;
    updateGeometry();
    update();
    if (animated) animation_->start();
}

QRect CrossFadeText::textBounds(const QString& text, int width) const {
    return fontMetrics().boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, text);
}

QSize CrossFadeText::sizeHint() const {
    // As wide as the longer text needs, up to the limit; as high as both.
    int width = 0;
    for (const QString* t : {&current_, &previous_}) {
        width = std::max(width, textBounds(*t, maxWidth_).width());
    }
    return {width, heightForWidth(width)};
}

int CrossFadeText::heightForWidth(int width) const {
    return std::max(textBounds(current_, width).height(), textBounds(previous_, width).height());
}

void CrossFadeText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(color_);
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    if (fade_ < 1.0) {
        painter.setOpacity(1.0 - fade_);
        painter.drawText(rect(), flags, previous_);
    }
    painter.setOpacity(fade_);
    painter.drawText(rect(), flags, current_);
}

ToggleSwitch::ToggleSwitch(const QString& label, QWidget* parent) : QWidget(parent), label_(label) {
    setFont(styledFont(TextStyle::body));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize ToggleSwitch::sizeHint() const { return {fontMetrics().horizontalAdvance(label_) + 60, 24}; }

void ToggleSwitch::setOn(bool on) {
    if (on_ == on) return;
    on_ = on;
    update();
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QApplication::palette().color(QPalette::WindowText));
    painter.drawText(rect().adjusted(0, 0, -50, 0), Qt::AlignVCenter | Qt::AlignLeft, label_);
    const QRectF track(width() - 40, (height() - 22) / 2.0, 40, 22);
    painter.setPen(Qt::NoPen);
    painter.setBrush(on_ ? accentColor() : QColor(128, 128, 128, 90));
    painter.drawRoundedRect(track, 11, 11);
    painter.setBrush(Qt::white);
    const qreal knobX = on_ ? track.right() - 20 : track.left() + 2;
    painter.drawEllipse(QRectF(knobX, track.top() + 2, 18, 18));
}

void ToggleSwitch::mouseReleaseEvent(QMouseEvent*) {
    setOn(!on_);
    if (onToggled) onToggled(on_);
}

void ToggleSwitch::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space) {
        setOn(!on_);
        if (onToggled) onToggled(on_);
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace wordlark::wizardui
