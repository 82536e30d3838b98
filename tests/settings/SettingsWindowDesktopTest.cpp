// The settings window as a real window on a test X server: one resizable
// window whose height follows the selected tab and its footers with its top
// edge fixed, closed by Escape and Ctrl+W, Cancel as the default answer to a
// reset, Return in the rule list and in the cancel-phrase editor, the rule
// list locked while replacing is off, the vocabulary editor above the rules,
// the speech model picker with the reason a switch failed.
// Each tab is also written as a picture to screenshots/
// in the build folder.

#include "dispatch/ThreadDispatcher.h"
#include "platform/qt/QtMainQueue.h"
#include "settings/SettingsDesktopFixture.h"
#include "settings/ui/SettingsWindow.h"
#include "settings/ui/VocabularyListView.h"
#include "support/DesktopApplication.h"
#include "support/FakeMediaReader.h"
#include "support/FakeModelDownloader.h"
#include "support/FakeSpeechEngine.h"
#include "support/FakeWorkspace.h"
#include "support/QtEventWait.h"
#include "support/TempDir.h"
#include "text/CancelPhrases.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QKeyEvent>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>

namespace wordlark {
namespace {

using testing::runUntil;
using testing::pump;
using testing::screenshotDirectory;

// Lets queued events (paints, the deferred resize) run.
void press(QWidget* target, Qt::Key key, const QString& text = {}) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &up);
}

class SettingsWindowDesktop : public testing::SettingsDesktopFixture {
protected:
    static void SetUpTestSuite() {
        application = wordlark::testing::startDesktopApplication("settings_window_desktop_tests");
    }
    static void TearDownTestSuite() {
        delete application;
        application = nullptr;
    }

    void SetUp() override {
        if (!application) GTEST_SKIP() << "no X server: WORDLARK_DESKTOP_MISSING names x11";
        makeController();
    }

    QtSettingsWindow* window() const { return dynamic_cast<QtSettingsWindow*>(controller->window()); }
    SettingsViewModel& model() const { return *controller->viewModel(); }

    // The window is as tall as its tab wants (the resize animation ended).
    bool fitted() const { return window()->height() == window()->fittingHeight(); }

    void open(int tab) {
        controller->showSettings(tab);
        ASSERT_TRUE(runUntil([&] { return window()->windowHandle()->isExposed() && fitted(); }, 5));
        // Framed by the window manager, when one runs (a slow one may frame
        // the window later: the window keeps its top edge either way).
        runUntil([&] { return window()->frameGeometry().top() < window()->geometry().top(); }, 1);
        pump(100);
    }

    void snapshot(const std::string& name) {
        ASSERT_TRUE(runUntil([&] { return fitted(); }, 5));
        pump(100);
        const QString dir = screenshotDirectory();
        auto* w = window();
        ASSERT_NE(w, nullptr);
        const QRect frame = w->frameGeometry().adjusted(-12, -12, 12, 12);
        QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
        EXPECT_TRUE(shot.save(dir + QStringLiteral("/settings-%1.png").arg(QString::fromStdString(name))));
    }

    static inline QApplication* application = nullptr;

};

TEST_F(SettingsWindowDesktop, EachTabSetsTheHeightWithTheTopEdgeFixed) {
    preferences.setHotkeyOption(HotkeyOption::fn);
    shortcuts.shortcuts["showTranscribeFile"] = "Ctrl+Alt+T";
    open(0);
    ASSERT_TRUE(window()->isVisible());
    EXPECT_EQ(window()->windowTitle(), QStringLiteral("Wordlark Settings"));
    EXPECT_EQ(window()->width(), 560);
    snapshot("general");
    // The content's top edge: the frame's follows it.
    const int top = window()->geometry().top();
    std::map<int, int> heights;
    for (int tab : {1, 2, 0}) {
        window()->view()->tabButton(tab)->click();
        // The resize waits for the next turn of the event loop.
        ASSERT_TRUE(runUntil([&] { return window()->view()->page(tab)->isVisible() && fitted(); }, 5));
        EXPECT_EQ(model().selectedTab(), tab);
        EXPECT_TRUE(window()->view()->page(tab)->isVisible());
        EXPECT_EQ(window()->height(), window()->fittingHeight()) << tab;
        EXPECT_EQ(window()->geometry().top(), top) << tab;
        heights[tab] = window()->height();
        if (tab == 1) snapshot("appearance");
        if (tab == 2) snapshot("postprocessing");
    }
    EXPECT_NE(heights[0], heights[1]);
    EXPECT_NE(heights[1], heights[2]);

    // showSettings on the open window switches its tab.
    auto* shown = window();
    controller->showSettings(2);
    ASSERT_TRUE(runUntil([&] { return window()->view()->page(2)->isVisible() && fitted(); }, 5));
    EXPECT_EQ(window(), shown);
    EXPECT_TRUE(window()->view()->page(2)->isVisible());
    EXPECT_FALSE(window()->view()->page(0)->isVisible());
    EXPECT_EQ(window()->geometry().top(), top);
}

TEST_F(SettingsWindowDesktop, AFooterThatAppearsGrowsTheWindowAndTheUserMaySizeIt) {
    preferences.setHotkeyOption(HotkeyOption::rightControl);
    open(0);
    auto* footer = window()->findChild<QLabel*>(QStringLiteral("hotkeyFooter"));
    ASSERT_NE(footer, nullptr);
    EXPECT_FALSE(footer->isVisible());
    const int before = window()->height();
    const int top = window()->geometry().top();
    model().setHotkeyOption("f5");
    ASSERT_TRUE(runUntil([&] { return footer->isVisible() && fitted(); }, 5));
    EXPECT_GT(window()->height(), before);
    EXPECT_EQ(window()->geometry().top(), top);
    // Nothing overlaps: the footer sits below the section's box.
    EXPECT_GE(footer->geometry().top(), footer->parentWidget()->findChild<QFrame*>(QStringLiteral("formBox"))
                                            ->geometry().bottom());

    // Resizable within a minimum, and never taller than the screen's free area.
    EXPECT_LT(window()->minimumHeight(), window()->maximumHeight());
    EXPECT_LE(window()->minimumHeight(), 400);
    EXPECT_LE(window()->fittingHeight(), QGuiApplication::primaryScreen()->availableGeometry().height());
    // Made small, the content scrolls instead of being squeezed.
    window()->resize(window()->width(), window()->minimumHeight());
    ASSERT_TRUE(runUntil([&] { return window()->height() == window()->minimumHeight(); }, 5));
    pump(100);
    EXPECT_GT(window()->scrollArea()->verticalScrollBar()->maximum(), 0);
}

// A Wayland desktop that keeps the keyboard to itself: the General tab names
// the desktop's key binding as the key source with a button to the help
// page's section on it, and the shortcut recorder is shut (showing the keys
// stored earlier). Picture: settings-general-key-binding.png.
TEST_F(SettingsWindowDesktop, WithTheDesktopsKeyBindingTheGeneralTabLeadsToItsHelpAndShutsTheRecorder) {
    testing::FakeWorkspace workspace;
    shortcuts.shortcuts["showTranscribeFile"] = "Ctrl+Alt+T";
    shortcuts.fires = false;
    controller = std::make_unique<SettingsWindowController>(
        SettingsViewModel::Services{*mainQueue, center, store, *sync, loginItem, updater, shortcuts,
                                    KeySource::controlInterface, &workspace},
        factory);
    open(0);
    auto* source = window()->findChild<QLabel*>(QStringLiteral("keySourceName"));
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->text(), QStringLiteral("Your desktop’s key binding"));
    auto* recorder = window()->findChild<QKeySequenceEdit*>(QStringLiteral("shortcutRecorder"));
    ASSERT_NE(recorder, nullptr);
    EXPECT_FALSE(recorder->isEnabled());
    EXPECT_EQ(recorder->keySequence().toString(QKeySequence::PortableText), QStringLiteral("Ctrl+Alt+T"));
    auto* help = window()->findChild<QPushButton*>(QStringLiteral("keyBindingHelpButton"));
    ASSERT_NE(help, nullptr);
    help->click();
    EXPECT_EQ(workspace.openedURLs, std::vector<std::string>{helpPages::keyBindings});
    snapshot("general-key-binding");
}

TEST_F(SettingsWindowDesktop, RightAltOnAGermanLayoutIsNamedAsAltGr) {
    if (std::system("command -v setxkbmap >/dev/null") != 0) GTEST_SKIP() << "setxkbmap is not installed";
    ASSERT_EQ(std::system("setxkbmap de"), 0);
    preferences.setHotkeyOption(HotkeyOption::rightOption);
    open(0);
    auto* footer = window()->findChild<QLabel*>(QStringLiteral("hotkeyFooter"));
    ASSERT_NE(footer, nullptr);
    ASSERT_TRUE(runUntil([&] { return footer->isVisible() && fitted(); }, 5));
    EXPECT_TRUE(footer->text().contains(QStringLiteral("AltGr"))) << footer->text().toStdString();
    snapshot("general-altgr");
    ASSERT_EQ(std::system("setxkbmap us"), 0);
}

TEST_F(SettingsWindowDesktop, EscapeAndCtrlWCloseTheWindow) {
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
    };
    const Case cases[] = {{"Escape", Qt::Key_Escape, Qt::NoModifier}, {"Ctrl+W", Qt::Key_W, Qt::ControlModifier}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open(0);
        ASSERT_TRUE(window()->isVisible());
        window()->view()->tabButton(1)->setFocus();
        QKeyEvent down(QEvent::ShortcutOverride, c.key, c.modifiers);
        QApplication::sendEvent(window()->view()->tabButton(1), &down);
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
        QApplication::sendEvent(window()->view()->tabButton(1), &press);
        EXPECT_TRUE(runUntil([&] { return !window()->isVisible(); }, 5));
    }
}

TEST_F(SettingsWindowDesktop, ResetConfirmationsDefaultToCancel) {
    open(2);
    for (const char* name : {"resetRules", "resetCancelPhrases"}) {
        SCOPED_TRACE(name);
        if (std::string(name) == "resetCancelPhrases") model().setCancelWordEnabled(true);
        auto* button = window()->findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr);
        button->click();
        QMessageBox* box = nullptr;
        ASSERT_TRUE(runUntil([&] { return (box = window()->findChild<QMessageBox*>()) && box->isVisible(); }, 5));
        ASSERT_NE(box->defaultButton(), nullptr);
        EXPECT_EQ(box->buttonRole(box->defaultButton()), QMessageBox::RejectRole);
        // Return answers with the default: nothing is reset.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(box, &enter);
        ASSERT_TRUE(runUntil([&] { return !window()->findChild<QMessageBox*>(); }, 5));
        EXPECT_FALSE(model().showResetConfirmation());
        EXPECT_FALSE(model().showCancelPhrasesResetConfirmation());
    }
}

TEST_F(SettingsWindowDesktop, ReturnInTheThirdReplacementAddsARowAndFocusesIt) {
    open(2);
    auto* list = window()->view()->ruleList();
    const std::size_t before = list->rows().size();
    ASSERT_GE(before, 3u);
    list->rows()[2].replacement->setFocus();
    press(list->rows()[2].replacement, Qt::Key_Return);
    // The row is added and scrolled to on later turns of the event loop.
    runUntil([&] { return list->rows().size() == before + 1 && !model().scrollToRuleID(); }, 5);
    ASSERT_EQ(list->rows().size(), before + 1);
    auto& added = list->rows()[3];
    EXPECT_TRUE(added.phrase->text().isEmpty());
    EXPECT_TRUE(added.replacement->text().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), added.phrase);
    EXPECT_EQ(model().focusedRuleID(), added.id);
    EXPECT_EQ(loadRules(preferences).size(), before + 1);

    // The last row: the list scrolls down to show the new one.
    list->rows().back().phrase->setFocus();
    press(list->rows().back().phrase, Qt::Key_Return);
    runUntil([&] { return list->rows().size() == before + 2 && !model().scrollToRuleID(); }, 5);
    ASSERT_EQ(list->rows().size(), before + 2);
    auto* bar = list->scrollArea()->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(QApplication::focusWidget(), list->rows().back().phrase);
    snapshot("postprocessing-added-rule");
}

TEST_F(SettingsWindowDesktop, CancelPhraseEditorKeepsReturnAsALineBreakAndSavesEachKey) {
    open(2);
    auto* editor = window()->findChild<QPlainTextEdit*>(QStringLiteral("cancelPhrasesEditor"));
    ASSERT_NE(editor, nullptr);
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    press(editor, Qt::Key_Comma, QStringLiteral(","));
    press(editor, Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_EQ(QApplication::focusWidget(), editor);
    for (QChar c : QStringLiteral("oops")) {
        press(editor, Qt::Key_O, QString(c));
        EXPECT_EQ(loadCancelPhrases(preferences), parseCancelPhrasesText(editor->toPlainText().toStdString()));
    }
    EXPECT_EQ(model().cancelPhrasesText(), "scratch that, cancel that, discard that,\noops");
}

// An open window follows changes made from outside (what the preference
// file's watch posts after `wordlarkctl defaults write`, or a sync): the
// controls show the new values without reopening, and the cancel-phrase
// editor takes the new list while what the user types there stays put.
TEST_F(SettingsWindowDesktop, AnOpenWindowFollowsChangesMadeFromOutside) {
    open(0);
    auto* picker = window()->findChild<QComboBox*>(QStringLiteral("hotkeyPicker"));
    auto* grace = window()->findChild<QLabel*>(QStringLiteral("gracePeriodValue"));
    ASSERT_NE(picker, nullptr);
    ASSERT_NE(grace, nullptr);
    store.setString(keys::hotkeyOption.name, "f5");
    store.setDouble(keys::hotkeyGracePeriod.name, 500);
    EXPECT_TRUE(runUntil([&] { return picker->currentData().toString() == QStringLiteral("f5"); }, 2))
        << picker->currentData().toString().toStdString();
    EXPECT_TRUE(runUntil([&] { return grace->text() == QStringLiteral("500 ms"); }, 2)) << grace->text().toStdString();
    EXPECT_EQ(preferences.hotkeyOption(), HotkeyOption::f5) << "showing it wrote nothing else back";

    open(2);
    auto* editor = window()->findChild<QPlainTextEdit*>(QStringLiteral("cancelPhrasesEditor"));
    ASSERT_NE(editor, nullptr);
    store.setObject(keys::cancelPhrases.name, PropertyValue(*encodeCancelPhrases({"abort", "stop"})));
    EXPECT_TRUE(runUntil([&] { return editor->toPlainText() == QStringLiteral("abort, stop"); }, 2))
        << editor->toPlainText().toStdString();
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    press(editor, Qt::Key_Comma, QStringLiteral(","));
    press(editor, Qt::Key_Space, QStringLiteral(" "));
    pump(100);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("abort, stop, "));
}

TEST_F(SettingsWindowDesktop, RuleListIsShownButLockedWhileReplacingIsOff) {
    preferences.setPostprocessingEnabled(false);
    open(2);
    auto* editorArea = window()->findChild<QWidget*>(QStringLiteral("ruleEditor"));
    ASSERT_NE(editorArea, nullptr);
    EXPECT_TRUE(editorArea->isVisible());
    EXPECT_FALSE(editorArea->isEnabled());
    EXPECT_FALSE(window()->view()->ruleList()->rows().front().phrase->isEnabled());
    snapshot("postprocessing-off");
    model().setPostprocessingEnabled(true);
    EXPECT_TRUE(editorArea->isEnabled());
}

TEST_F(SettingsWindowDesktop, VocabularyAddsWithReturnOrTheButtonAndRemovesByRow) {
    preferences.setVocabulary({"Kubernetes"});
    open(2);
    auto* vocabulary = window()->findChild<VocabularyListView*>();
    auto* rules = window()->findChild<QWidget*>(QStringLiteral("ruleEditor"));
    ASSERT_NE(vocabulary, nullptr);
    ASSERT_NE(rules, nullptr);
    EXPECT_LT(vocabulary->mapTo(window(), QPoint(0, 0)).y(), rules->mapTo(window(), QPoint(0, 0)).y())
        << "the vocabulary comes above the rules";
    ASSERT_EQ(vocabulary->rows().size(), 1u);
    EXPECT_EQ(vocabulary->rows()[0].word->text(), QStringLiteral("Kubernetes"));

    vocabulary->field()->setText(QStringLiteral(" Jane Doe "));
    press(vocabulary->field(), Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_TRUE(vocabulary->field()->text().isEmpty());
    vocabulary->field()->setText(QStringLiteral("gRPC"));
    vocabulary->addButton()->click();
    EXPECT_EQ(preferences.vocabulary(), (std::vector<std::string>{"Kubernetes", "Jane Doe", "gRPC"}));
    ASSERT_EQ(vocabulary->rows().size(), 3u);
    snapshot("postprocessing-vocabulary");

    vocabulary->rows()[1].remove->click();
    ASSERT_TRUE(runUntil([&] { return vocabulary->rows().size() == 2; }, 5));
    EXPECT_EQ(preferences.vocabulary(), (std::vector<std::string>{"Kubernetes", "gRPC"}));
}

TEST_F(SettingsWindowDesktop, SpeechModelPickerShowsWhyASwitchFailedAndKeepsTheModelInUse) {
    // A hub that answers 404 to every model.
    auto missingFileDownloader = std::make_shared<testing::FakeModelDownloader>();
    missingFileDownloader->failure = "the server answered 404";
    testing::TempDir temp;
    dispatch::ThreadDispatcher dispatcher{*mainQueue};
    ModelLocation location(temp / "data/Wordlark/Models", preferences);
    std::filesystem::create_directories(temp / "data/Wordlark/Models/openai_whisper-small");
    preferences.setDownloadedModelPath((temp / "data/Wordlark/Models/openai_whisper-small").string());
    WhisperService whisper(dispatcher, location, std::make_shared<testing::FakeSpeechEngineFactory>(),
                           std::make_shared<testing::FakeMediaReader>(), log);
    whisper.ensureLoaded();
    ASSERT_TRUE(runUntil([&] { return whisper.isReady(); }, 5));
    ModelChoiceService models({dispatcher, center, preferences, location, missingFileDownloader,
                               whisper});
    controller->speechModels = &models;
    open(0);
    auto* picker = window()->findChild<QComboBox*>(QStringLiteral("speechModelPicker"));
    auto* status = window()->findChild<QLabel*>(QStringLiteral("speechModelStatus"));
    ASSERT_NE(picker, nullptr);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(picker->currentData().toString(), QStringLiteral("small"));
    EXPECT_FALSE(status->isVisible());

    model().setSpeechModel("large-v3-turbo-q8_0");
    ASSERT_TRUE(runUntil([&] { return status->isVisible() && !models.isSwitching(); }, 5));
    EXPECT_EQ(status->text(), QStringLiteral("Could not switch to Large-v3-turbo (8-bit): Download failed: the server "
                                             "answered 404. Still using Small."));
    EXPECT_EQ(picker->currentData().toString(), QStringLiteral("small"));
    snapshot("general-speech-model-failed");
    controller.reset();  // the window goes before the services it shows
    dispatcher.stop();
}

}  // namespace
}  // namespace wordlark
