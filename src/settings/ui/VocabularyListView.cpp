#include "settings/ui/VocabularyListView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace wordlark {

using namespace settingsview;

VocabularyListView::VocabularyListView(SettingsViewModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 10);
    layout->setSpacing(8);

    auto* entry = new QHBoxLayout;
    entry->setSpacing(8);
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("vocabularyField"));
    field_->setPlaceholderText(text(settingsui::vocabularyPlaceholder));
    field_->setAccessibleName(text(settingsui::vocabularyPlaceholder));
    add_ = new QPushButton(text(settingsui::addVocabularyWord), this);
    add_->setObjectName(QStringLiteral("addVocabularyWord"));
    entry->addWidget(field_, 1);
    entry->addWidget(add_);
    layout->addLayout(entry);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("vocabularyList"));
    scroll_->setFixedHeight(settingsui::vocabularyListHeight);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_ = new QWidget(scroll_);
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 4, 0);
    listLayout_->setSpacing(2);
    listLayout_->addStretch(1);
    scroll_->setWidget(list_);
    layout->addWidget(scroll_);

    connect(add_, &QPushButton::clicked, this, [this] { addTypedWord(); });
    connect(field_, &QLineEdit::returnPressed, this, [this] { addTypedWord(); });
    bindings_.bind(model_.vocabulary, [this](const std::vector<std::string>& words) { rebuild(words); });
}

void VocabularyListView::addTypedWord() {
    // A word the list holds already stays in the field, to be corrected.
    if (model_.addVocabularyWord(field_->text().toStdString())) field_->clear();
}

void VocabularyListView::rebuild(const std::vector<std::string>& words) {
    for (auto& r : rows_) delete r.widget;
    rows_.clear();
    const QIcon removeIcon = symbolIcon(QStringLiteral("minus.circle"), palette().color(QPalette::WindowText));
    for (std::size_t i = 0; i < words.size(); ++i) {
        Row r{new QWidget(list_), nullptr, nullptr};
        auto* row = new QHBoxLayout(r.widget);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        r.word = new QLabel(QString::fromStdString(words[i]), r.widget);
        r.word->setTextFormat(Qt::PlainText);
        r.remove = new QToolButton(r.widget);
        r.remove->setAutoRaise(true);
        r.remove->setIcon(removeIcon);
        r.remove->setToolTip(text(settingsui::removeVocabularyWord));
        r.remove->setAccessibleName(text(settingsui::removeVocabularyWord) + QStringLiteral(" ") + r.word->text());
        row->addWidget(r.word, 1);
        row->addWidget(r.remove);
        listLayout_->insertWidget(listLayout_->count() - 1, r.widget);
        // Deferred: the row that sent the signal is rebuilt by the change.
        connect(r.remove, &QToolButton::clicked, this, [this, word = words[i]] {
            QTimer::singleShot(0, this, [this, word] { model_.removeVocabularyWord(word); });
        });
        rows_.push_back(r);
    }
}

FormSection* makeVocabularySection(SettingsViewModel& model, QWidget* parent) {
    auto* section = new FormSection({}, parent);
    section->addRow(text(settingsui::vocabularyTitle), text(settingsui::vocabularyHelp), nullptr);
    section->addWide(new VocabularyListView(model, section));
    return section;
}

}  // namespace wordlark
