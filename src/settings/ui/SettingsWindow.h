#pragma once
// The settings window: a segmented selector with the three tabs (General,
// Appearance, Postprocessing) above the selected tab's form. The window is
// as tall as the selected tab: when the tab changes it resizes, on the next
// turn of the event loop and animated, keeping its top edge and width.
//
// Thread safety: GUI thread only.

#include "settings/SettingsWindowController.h"
#include "settings/ui/SettingsControls.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace wordlark {

// The rule list of the Postprocessing tab: one row per rule (checkbox,
// phrase, arrow, replacement, delete) in a scrolling area.
class RuleListView final : public QWidget {
    Q_OBJECT

public:
    explicit RuleListView(SettingsViewModel& model, QWidget* parent = nullptr);

    struct Row {
        Uuid id;
        QWidget* widget;
        QCheckBox* enabled;
        QLineEdit* phrase;
        QLineEdit* replacement;
        QToolButton* remove;
    };
    const std::vector<Row>& rows() const { return rows_; }
    QScrollArea* scrollArea() const { return scroll_; }

private:
    void showRules(const PostprocessingRules& rules);
    void rebuild(const PostprocessingRules& rules);
    const Row* row(const std::optional<Uuid>& id) const;
    void scrollToPendingRule();

    SettingsViewModel& model_;
    QScrollArea* scroll_;
    QWidget* list_;
    QVBoxLayout* listLayout_;
    std::vector<Row> rows_;
    settingsview::Bindings bindings_;
};

// The window's content.
class SettingsView final : public QWidget {
    Q_OBJECT

public:
    explicit SettingsView(SettingsViewModel& model, QWidget* parent = nullptr);

    SettingsViewModel& model() const { return model_; }
    QAbstractButton* tabButton(int tab) const;
    QWidget* page(int tab) const { return pages_[static_cast<std::size_t>(tab)]; }
    RuleListView* ruleList() const { return ruleList_; }

signals:
    // The selected tab changed: the window fits its height to it.
    void tabChanged();

protected:
    // A click on an empty part of the content ends text editing.
    void mousePressEvent(QMouseEvent* event) override;

private:
    QWidget* makeGeneralPage();
    QWidget* makeAppearancePage();
    QWidget* makePostprocessingPage();
    void showTab(int tab);
    void showAlerts();

    SettingsViewModel& model_;
    QButtonGroup* tabs_;
    std::array<QWidget*, 3> pages_{};
    RuleListView* ruleList_ = nullptr;
    settingsview::Bindings bindings_;
};

class QtSettingsWindow final : public QWidget, public SettingsWindow {
    Q_OBJECT
    Q_PROPERTY(int contentHeight READ height WRITE setContentHeight)

public:
    explicit QtSettingsWindow(SettingsViewModel& model);

    void bringToFront() override;
    SettingsView* view() const { return view_; }
    // The height the selected tab needs.
    int fittingHeight() const;

private:
    void setContentHeight(int height);
    void fitToTab(bool animated);

    SettingsView* view_;
    bool placed_ = false;
};

class QtSettingsWindowFactory final : public SettingsWindowFactory {
public:
    std::unique_ptr<SettingsWindow> makeSettingsWindow(SettingsViewModel& model) override;
};

}  // namespace wordlark
