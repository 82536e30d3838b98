#pragma once
// Small widgets and styles shared by the setup wizard's pages: text styles,
// prominent buttons, the step indicator, the spinner, the login switch and
// tinted template images.

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <string_view>

class QTimer;
class QVariantAnimation;

namespace wordlark::wizardui {

enum class TextStyle { title, title2, title3, headline, body, subheadline, caption };

QFont styledFont(TextStyle style, bool bold = false);
QColor accentColor();
QColor secondaryTextColor();
// The text of a step that waits: paler than secondary text, still 4.5:1.
QColor dimmedTextColor();
QColor doneColor();
QColor errorColor();

// A text through localizedText().
QString text(std::string_view designed);
// "**bold**" marks as rich text.
QString boldMarked(const QString& marked);

QLabel* makeLabel(const QString& text, TextStyle style, bool bold = false, bool secondary = false,
                  QWidget* parent = nullptr);

enum class ButtonSize { small, regular, large };
// An accent-filled button.
QPushButton* makeProminentButton(const QString& text, ButtonSize size, QWidget* parent = nullptr);
// A borderless button in the accent colour, caption size.
QPushButton* makeLinkButton(const QString& text, QWidget* parent = nullptr);

// A template image (an SVG in the onboarding or presentation resources)
// drawn in one colour at `size` logical pixels.
QPixmap tintedImage(const QString& resource, int size, const QColor& color, qreal devicePixelRatio);
// The application icon at `size` logical pixels.
QPixmap appIcon(int size, qreal devicePixelRatio);

// The 28 × 28 circle of a step row: a number, or a check mark when done.
class StepIndicator final : public QWidget {
public:
    enum class State { done, active, waiting };
    StepIndicator(int number, QWidget* parent = nullptr);
    void setState(State state);
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int number_;
    State state_ = State::waiting;
};

// A large spinning progress indicator.
class Spinner final : public QWidget {
public:
    explicit Spinner(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int phase_ = 0;
    QTimer* timer_;
};

// Word-wrapped text, left and top aligned, at most `maxWidth` wide, that
// replaces its text with a 0.4 s opacity cross-fade (old text out, new text
// in, easing in and out). Painted by itself, so the fade needs no graphics
// effect.
class CrossFadeText final : public QWidget {
public:
    CrossFadeText(const QFont& font, const QColor& color, int maxWidth, QWidget* parent = nullptr);
    void setText(const QString& text, bool animated);
    QString text() const { return current_; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QRect textBounds(const QString& text, int width) const;

    QColor color_;
    int maxWidth_;
    QString current_;
    QString previous_;
    qreal fade_ = 1.0;  // 0: only the previous text shows, 1: only the current
    QVariantAnimation* animation_;
};

// An on/off switch with a label on its left.
class ToggleSwitch final : public QWidget {
public:
    ToggleSwitch(const QString& label, QWidget* parent = nullptr);
    bool isOn() const { return on_; }
    void setOn(bool on);
    // Called when the user flips the switch, with the new position.
    std::function<void(bool)> onToggled;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    QString label_;
    bool on_ = false;
};

}  // namespace wordlark::wizardui
