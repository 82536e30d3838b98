#pragma once
// The vocabulary editor of the Postprocessing tab: a field with an "Add"
// button (Return adds too) above the list of words and phrases, one row per
// entry with its remove button, in a scrolling area of fixed height.
//
// Thread safety: GUI thread only.

#include "settings/SettingsViewModel.h"
#include "settings/ui/SettingsControls.h"

#include <QWidget>

#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace wordlark {

class VocabularyListView final : public QWidget {
    Q_OBJECT

public:
    explicit VocabularyListView(SettingsViewModel& model, QWidget* parent = nullptr);

    struct Row {
        QWidget* widget;
        QLabel* word;
        QToolButton* remove;
    };
    const std::vector<Row>& rows() const { return rows_; }
    QLineEdit* field() const { return field_; }
    QPushButton* addButton() const { return add_; }

private:
    void addTypedWord();
    void rebuild(const std::vector<std::string>& words);

    SettingsViewModel& model_;
    QLineEdit* field_;
    QPushButton* add_;
    QScrollArea* scroll_;
    QWidget* list_;
    QVBoxLayout* listLayout_;
    std::vector<Row> rows_;
    settingsview::Bindings bindings_;
};

// The "Vocabulary" section: its title and help above the editor.
settingsview::FormSection* makeVocabularySection(SettingsViewModel& model, QWidget* parent);

}  // namespace wordlark
