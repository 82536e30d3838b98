#include "settings/ui/SettingsControls.h"

#include "presentation/ui/ReadableColors.h"

#include "common/Texts.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace wordlark::settingsview {

QString text(std::string_view designed) { return QString::fromStdString(localizedText(designed)); }

QIcon symbolIcon(const QString& name, const QColor& color) {
    QSvgRenderer renderer(QStringLiteral(":/settings/%1.svg").arg(name));
    QColor faded = color;
    faded.setAlphaF(0.35f);
    QIcon icon;
    for (int size : {16, 32}) {
        // Drawn in `color`, and faded for a disabled button.
        for (auto [mode, tint] : {std::pair{QIcon::Normal, color}, std::pair{QIcon::Disabled, faded}}) {
            QPixmap pixmap(size, size);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            renderer.render(&painter);
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(pixmap.rect(), tint);
            painter.end();
            icon.addPixmap(pixmap, mode);
        }
    }
    return icon;
}

// --- ToggleSwitch ------------------------------------------------------------

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

QSize ToggleSwitch::sizeHint() const { return {38, 22}; }

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(0, 0, 36, 20).translated((width() - 36) / 2.0, (height() - 20) / 2.0);
    QColor on = palette().color(QPalette::Highlight);
    QColor off = palette().color(QPalette::Mid);
    QColor fill = isChecked() ? on : off;
    if (!isEnabled()) fill.setAlphaF(0.4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, 10, 10);
    const double knob = 16;
    const double x = isChecked() ? track.right() - knob - 2 : track.left() + 2;
    painter.setBrush(isEnabled() ? QColor(Qt::white) : QColor(240, 240, 240));
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (hasFocus()) {
        painter.setPen(QPen(on.lighter(130), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(-1.5, -1.5, 1.5, 1.5), 11.5, 11.5);
    }
}

// --- ColorSwatch ---------------------------------------------------------------

ColorSwatch::ColorSwatch(std::vector<SRGBColor> colors, QWidget* parent)
    : QAbstractButton(parent), colors_(std::move(colors)) {
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    // Read out as one choice of several, checked when selected.
    setCheckable(true);
    setAutoExclusive(true);
    setFocusPolicy(Qt::ClickFocus);
}

void ColorSwatch::setSelected(bool selected) {
    setChecked(selected);
    // Only the selected swatch is in the Tab order.
    setFocusPolicy(selected ? Qt::StrongFocus : Qt::ClickFocus);
    if (selected == selected_) return;
    selected_ = selected;
    update();
}

void ColorSwatch::keyPressEvent(QKeyEvent* event) {
    int columns = 0, rows = 0;
    switch (event->key()) {
    case Qt::Key_Left: columns = -1; break;
    case Qt::Key_Right: columns = 1; break;
    case Qt::Key_Up: rows = -1; break;
    case Qt::Key_Down: rows = 1; break;
    default: QAbstractButton::keyPressEvent(event); return;
    }
    if (onArrow) onArrow(columns, rows);
    event->accept();
}

void ColorSwatch::focusInEvent(QFocusEvent* event) {
    QAbstractButton::focusInEvent(event);
    update();
}

void ColorSwatch::focusOutEvent(QFocusEvent* event) {
    QAbstractButton::focusOutEvent(event);
    update();
}

QSize ColorSwatch::sizeHint() const { return {32, 32}; }

void ColorSwatch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF center = QRectF(rect()).center();
    auto qcolor = [](const SRGBColor& c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue)); };
    const double radius = 11;  // a 22-point circle
    QRectF circle(center.x() - radius, center.y() - radius, 2 * radius, 2 * radius);
    if (colors_.size() > 1) {
        QLinearGradient gradient(circle.topLeft(), circle.bottomRight());
        for (std::size_t i = 0; i < colors_.size(); ++i) {
            gradient.setColorAt(double(i) / double(colors_.size() - 1), qcolor(colors_[i]));
        }
        painter.setBrush(gradient);
    } else {
        painter.setBrush(colors_.empty() ? QColor(Qt::gray) : qcolor(colors_.front()));
    }
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(circle);
    if (selected_) {
        // A ring 30 across, 2 wide (its stroke centred 1 inside the edge).
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(palette().color(QPalette::WindowText), 2));
        painter.drawEllipse(center, 14, 14);
    }
    if (hasFocus()) {
        // The keyboard focus: the desktop's highlight, outside the ring.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.drawEllipse(center, 15, 15);
    }
}

// --- FormSection -------------------------------------------------------------

FormSection::FormSection(const QString& title, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    if (!title.isEmpty()) {
        auto* heading = new QLabel(title, this);
        QFont font = heading->font();
        font.setBold(true);
        heading->setFont(font);
        heading->setContentsMargins(4, 0, 0, 0);
        layout->addWidget(heading);
    }
    box_ = new QFrame(this);
    box_->setObjectName(QStringLiteral("formBox"));
    box_->setStyleSheet(QStringLiteral(
        "#formBox { background: palette(base); border: 1px solid palette(midlight); border-radius: 8px; }"));
    rows_ = new QVBoxLayout(box_);
    rows_->setContentsMargins(12, 4, 12, 4);
    rows_->setSpacing(0);
    layout->addWidget(box_);
    footer_ = new QLabel(this);
    footer_->setWordWrap(true);
    footer_->setContentsMargins(4, 0, 4, 0);
    QFont small = footer_->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    footer_->setFont(small);
    useReadableFadedText(footer_, QPalette::Window, 0.4);
    footer_->hide();
    layout->addWidget(footer_);
}

void FormSection::addSeparatorIfNeeded() {
    if (rows_->count() == 0) return;
    auto* line = new QFrame(box_);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: palette(midlight); border: none;"));
    rows_->addWidget(line);
}

void FormSection::addRow(const QString& title, const QString& help, QWidget* control) {
    addSeparatorIfNeeded();
    auto* row = new QWidget(box_);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 5, 0, 5);
    layout->setSpacing(12);
    auto* labels = new QVBoxLayout;
    labels->setSpacing(2);
    auto* titleLabel = new QLabel(title, row);
    titleLabel->setWordWrap(true);
    labels->addWidget(titleLabel);
    if (!help.isEmpty()) {
        auto* helpLabel = new QLabel(help, row);
        helpLabel->setWordWrap(true);
        QFont small = helpLabel->font();
        small.setPointSizeF(small.pointSizeF() * 0.9);
        helpLabel->setFont(small);
        // Secondary text that still reads at 4.5:1 (the base colour is
        // further from the text than the window's in light and dark palettes).
        useReadableFadedText(helpLabel, QPalette::Window, 0.4);
        labels->addWidget(helpLabel);
    }
    // Title and help stay together, centred beside a taller control.
    labels->insertStretch(0, 1);
    labels->addStretch(1);
    layout->addLayout(labels, 1);
    if (control) {
        layout->addWidget(control, 0, Qt::AlignRight | Qt::AlignVCenter);
        nameForScreenReaders(control, title, help);
    }
    rows_->addWidget(row);
}

void nameForScreenReaders(QWidget* control, const QString& title, const QString& help) {
    // The row's title names the control and each focusable part inside it
    // (the slider of a slider row, the field inside a shortcut recorder)
    // that has no name of its own.
    QList<QWidget*> targets = control->findChildren<QWidget*>();
    targets.prepend(control);
    for (auto* target : targets) {
        if (target->focusPolicy() == Qt::NoFocus || !target->accessibleName().isEmpty()) continue;
        target->setAccessibleName(title);
        if (!help.isEmpty() && target->accessibleDescription().isEmpty()) target->setAccessibleDescription(help);
    }
}

void FormSection::addWide(QWidget* widget) {
    addSeparatorIfNeeded();
    widget->setParent(box_);
    rows_->addWidget(widget);
}

void FormSection::setFooter(const QString& footer) {
    footer_->setText(footer);
    footer_->setVisible(!footer.isEmpty());
}

QVBoxLayout* makePageLayout(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    return layout;
}

namespace {

// A picker whose items carry their stored value; selecting one calls
// `chosen` with it.
QComboBox* makePicker(QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return combo;
}

void selectValue(QComboBox* combo, const std::string& value) {
    int index = combo->findData(QString::fromStdString(value));
    if (index >= 0 && index != combo->currentIndex()) combo->setCurrentIndex(index);
}

}  // namespace

QComboBox* makeChoicePicker(QWidget* parent, const std::vector<settingsui::Choice>& choices) {
    auto* combo = makePicker(parent);
    for (auto& choice : choices) combo->addItem(text(choice.label), QString::fromUtf8(choice.value.data(), qsizetype(choice.value.size())));
    return combo;
}

void bindPicker(Bindings& bindings, QComboBox* combo, Observable<std::string>& value,
                std::function<void(const std::string&)> chosen) {
    bindings.bind(value, [combo](const std::string& v) { selectValue(combo, v); });
    QObject::connect(combo, &QComboBox::activated, combo, [combo, chosen](int index) {
        auto data = combo->itemData(index);
        if (data.isValid()) chosen(data.toString().toStdString());
    });
}

ToggleSwitch* makeSwitch(QWidget* parent, Bindings& bindings, Observable<bool>& value, std::function<void(bool)> changed) {
    auto* toggle = new ToggleSwitch(parent);
    bindings.bind(value, [toggle](bool on) { toggle->setChecked(on); });
    QObject::connect(toggle, &QAbstractButton::clicked, toggle, [changed](bool on) { changed(on); });
    return toggle;
}

}  // namespace wordlark::settingsview
