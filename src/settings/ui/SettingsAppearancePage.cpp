// The Appearance tab: colour scheme and theme swatches, position and the
// listening label.

#include "settings/ui/SettingsWindow.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace wordlark {

using namespace settingsview;

QWidget* SettingsView::makeAppearancePage() {
    auto& m = model_;
    auto* page = new QWidget;
    auto* layout = makePageLayout(page);

    auto* overlay = new FormSection(text(settingsui::overlaySection), page);
    auto* scheme = makeChoicePicker(overlay, settingsui::colorSchemeChoices());
    bindPicker(bindings_, scheme, m.overlayColorScheme, [&m](const std::string& v) { m.setOverlayColorScheme(v); });
    overlay->addRow(text(settingsui::colorSchemeTitle), text(settingsui::colorSchemeHelp), scheme);

    // Ten accent colours per row, then one row of gradient themes.
    auto* swatches = new QWidget(overlay);
    swatches->setObjectName(QStringLiteral("themeSwatches"));
    auto* grid = new QGridLayout(swatches);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    std::vector<std::pair<std::string, ColorSwatch*>> all;
    int index = 0;
    for (auto& option : accentPalette()) {
        auto* swatch = new ColorSwatch({option.color}, swatches);
        swatch->setObjectName(QString::fromStdString("swatch-" + option.id));
        QString name = QString::fromStdString(option.id);
        name[0] = name[0].toUpper();
        swatch->setAccessibleName(text(name.toStdString()));
        swatch->setToolTip(swatch->accessibleName());
        grid->addWidget(swatch, index / settingsui::swatchesPerRow, index % settingsui::swatchesPerRow);
        all.emplace_back(option.id, swatch);
        ++index;
    }
    const int gradientRow = (index + settingsui::swatchesPerRow - 1) / settingsui::swatchesPerRow;
    int column = 0;
    for (auto& theme : gradientThemes()) {
        auto* swatch = new ColorSwatch(theme.darkStops, swatches);
        swatch->setObjectName(QString::fromStdString("swatch-" + theme.id));
        swatch->setToolTip(text(theme.name));
        swatch->setAccessibleName(text(theme.name));
        grid->addWidget(swatch, gradientRow, column++);
        all.emplace_back(theme.id, swatch);
    }
    for (std::size_t i = 0; i < all.size(); ++i) {
        auto& [id, swatch] = all[i];
        connect(swatch, &QAbstractButton::clicked, this, [&m, id = id] { m.setAccentColorID(id); });
        // Arrows move through the grid as it is drawn (ten to a row, then
        // the gradient row) and choose the swatch they land on.
        swatch->onArrow = [&m, all, grid, i](int columns, int rows) {
            int row = 0, column = 0, span = 0, rowSpan = 0;
            grid->getItemPosition(grid->indexOf(all[i].second), &row, &column, &span, &rowSpan);
            QWidget* target = nullptr;
            if (auto* item = grid->itemAtPosition(row + rows, column + columns)) target = item->widget();
            if (!target && rows == 0) {
                // Past a row's end: on to the next row's first, or back to the previous row's last.
                const auto next = static_cast<std::ptrdiff_t>(i) + columns;
                if (next >= 0 && next < static_cast<std::ptrdiff_t>(all.size())) target = all[next].second;
            }
            for (auto& [targetId, candidate] : all) {
                if (candidate == target) {
                    m.setAccentColorID(targetId);
                    candidate->setFocus(Qt::TabFocusReason);
                }
            }
        };
    }
    bindings_.bind(m.accentColorID, [all](const std::string& selected) {
        for (auto& [id, swatch] : all) swatch->setSelected(id == selected);
    });
    swatches->setAccessibleName(text(settingsui::themeTitle));
    overlay->addRow(text(settingsui::themeTitle), text(settingsui::themeHelp), swatches);
    layout->addWidget(overlay);

    auto* indicator = new FormSection({}, page);
    auto* position = makeChoicePicker(indicator, settingsui::positionChoices());
    bindPicker(bindings_, position, m.overlayPosition, [&m](const std::string& v) { m.setOverlayPosition(v); });
    indicator->addRow(text(settingsui::positionTitle), text(settingsui::positionHelp), position);

    auto* label = new QWidget(indicator);
    auto* labelLayout = new QHBoxLayout(label);
    labelLayout->setContentsMargins(0, 0, 0, 0);
    labelLayout->setSpacing(4);
    auto* field = new QLineEdit(label);
    field->setObjectName(QStringLiteral("listeningLabelField"));
    field->setMinimumWidth(settingsui::listeningLabelMinimumWidth);
    auto* reset = new QToolButton(label);
    reset->setObjectName(QStringLiteral("listeningLabelReset"));
    reset->setAutoRaise(true);
    reset->setIcon(symbolIcon(QStringLiteral("arrow.counterclockwise"), palette().color(QPalette::WindowText)));
    reset->setToolTip(text(settingsui::resetToDefaultTooltip));
    reset->setAccessibleName(text(settingsui::resetToDefaultTooltip));
    labelLayout->addWidget(field);
    labelLayout->addWidget(reset);
    bindings_.bind(m.listeningLabel, [&m, field, reset](const std::string& value) {
        auto shown = QString::fromStdString(value);
        if (field->text() != shown) field->setText(shown);
        reset->setEnabled(m.canResetListeningLabel());
    });
    connect(field, &QLineEdit::textEdited, this, [&m](const QString& value) { m.setListeningLabel(value.toStdString()); });
    connect(reset, &QToolButton::clicked, this, [&m] { m.resetListeningLabel(); });
    indicator->addRow(text(settingsui::listeningLabelTitle), text(settingsui::listeningLabelHelp), label);
    layout->addWidget(indicator);
    return page;
}

}  // namespace wordlark
