#pragma once
// The settings window: a segmented selector with the three tabs (General,
// Appearance, Postprocessing) above the selected tab's form, in a scroll
// area. The window is an ordinary resizable one: it starts as tall as the
// selected tab (at most the screen's free height) and, until the user sizes
// it, follows what the content needs on the next turn of the event loop,
// keeping its top edge and width. Escape and Ctrl+W close (hide) it.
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

public:
    explicit QtSettingsWindow(SettingsViewModel& model);

    void bringToFront() override;
    SettingsView* view() const { return view_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // The height the content needs, within the minimum and the screen's
    // free height.
    int fittingHeight() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Room kept for the title bar above the window.
    static constexpr int titleBarRoom = 40;
    static constexpr int bottomFrameRoom = 12;
    int availableHeight() const;
    void scheduleFit();
    void fitToContent();

    QScrollArea* scroll_;
    SettingsView* view_;
    bool placed_ = false;
    bool fitPending_ = false;
    bool userSized_ = false;
    int requestedHeight_ = 0;
};

class QtSettingsWindowFactory final : public SettingsWindowFactory {
public:
    std::unique_ptr<SettingsWindow> makeSettingsWindow(SettingsViewModel& model) override;
};

}  // namespace wordlark
