#pragma once
// The building blocks of the settings window: a grouped-form section (a
// title above a rounded box of rows), a row with a title and a help line,
// an on/off switch, a colour swatch, and the glue that keeps a widget in
// step with an Observable of the view model.
//
// Thread safety: GUI thread only.

#include "common/Observable.h"
#include "presentation/Themes.h"
#include "settings/SettingsViewModel.h"

#include <QAbstractButton>
#include <QFrame>
#include <QIcon>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace wordlark::settingsview {

// A user-visible text of the core table, with this platform's wording.
QString text(std::string_view designed);

// One of the window's symbol images, drawn in `color`.
QIcon symbolIcon(const QString& name, const QColor& color);

// Keeps subscriptions alive as long as the page that made them.
class Bindings {
public:
    template <typename T, typename Fn>
    void bind(Observable<T>& observable, Fn apply) {
        apply(observable.get());
        holders_.push_back(std::make_shared<typename Observable<T>::Subscription>(
            observable.subscribe([apply](const T& value) mutable { apply(value); })));
    }

private:
    std::vector<std::shared_ptr<void>> holders_;
};

// An on/off switch (a rounded track with a sliding knob).
class ToggleSwitch final : public QAbstractButton {
    Q_OBJECT

public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
};

// A round colour swatch; a ring marks the selected one. The swatches of a
// palette are one stop in the Tab order (the selected one); the arrow keys
// move between them through onArrow.
class ColorSwatch final : public QAbstractButton {
    Q_OBJECT

public:
    // One colour, or the stops of a gradient theme (left to right).
    ColorSwatch(std::vector<SRGBColor> colors, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override;

    // An arrow key: columns and rows to move (-1, 0 or 1).
    std::function<void(int columns, int rows)> onArrow;

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    std::vector<SRGBColor> colors_;
    bool selected_ = false;
};

// A titled (or untitled) group of rows with an optional footer.
class FormSection final : public QWidget {
    Q_OBJECT

public:
    explicit FormSection(const QString& title = {}, QWidget* parent = nullptr);
    // Adds a row: the label column (title, help as second line) and a control.
    void addRow(const QString& title, const QString& help, QWidget* control);
    // Adds a widget across the whole row width.
    void addWide(QWidget* widget);
    // Sets the text under the box; empty hides it.
    void setFooter(const QString& footer);
    QLabel* footer() const { return footer_; }

private:
    void addSeparatorIfNeeded();
    QFrame* box_;
    QVBoxLayout* rows_;
    QLabel* footer_;
};

// Gives `control` (or, for a container, each of its focusable parts) the
// row's title as accessible name and its help as description, unless named
// already.
void nameForScreenReaders(QWidget* control, const QString& title, const QString& help);

// The layout of a tab's page: its sections one below the other.
QVBoxLayout* makePageLayout(QWidget* page);

// A picker of `choices`; each item carries its stored value.
QComboBox* makeChoicePicker(QWidget* parent, const std::vector<settingsui::Choice>& choices);
// Keeps the picker on `value`; a choice the user makes goes to `chosen`.
void bindPicker(Bindings& bindings, QComboBox* combo, Observable<std::string>& value,
                std::function<void(const std::string&)> chosen);
// A switch showing `value`; a flip by the user goes to `changed`.
ToggleSwitch* makeSwitch(QWidget* parent, Bindings& bindings, Observable<bool>& value,
                         std::function<void(bool)> changed);

}  // namespace wordlark::settingsview
