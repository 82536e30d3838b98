// The file-transcription window as a real window on a test X server, with
// the real speech service and FFmpeg reader on files made with the ffmpeg
// tool, over a scripted engine that the test holds in the middle of a
// transcription. Every state is also written as a picture to screenshots/
// in the build folder.

#include "dispatch/NotificationCenter.h"
#include "dispatch/ThreadDispatcher.h"
#include "media/MediaFixtures.h"
#include "platform/Paths.h"
#include "platform/linux/FfmpegMediaReader.h"
#include "platform/qt/QtMainQueue.h"
#include "preferences/MemoryDefaultsStore.h"
#include "speech/ui/TranscribeFileWindowController.h"
#include "support/Capture.h"
#include "support/DesktopApplication.h"
#include "support/FakePasteboard.h"
#include "support/FakeSpeechEngine.h"
#include "support/QtEventWait.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QWindow>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>

#include "presentation/Contrast.h"
#include "WindowManagerClose.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

namespace wordlark {
namespace {

using testing::FakeSpeechEngine;
using testing::pump;
using testing::screenshotDirectory;

// Holds the engine inside a transcription until the test lets it go.
class Gate {
public:
    // Entry is recorded before blocking, so a test that sees entered() knows the engine is inside
    // a job. The predicate lets a gate that is already open pass at once and ignores spurious
    // wakes. While waiting, the mutex is released, so the test's thread can still call entered()
    // and open().
    void wait() {
        std::unique_lock lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    // Polled from the test's thread, hence the lock. It stays true after the job has gone through,
    // so it can't tell a second job from the first; that takes a new Gate.
    bool entered() {
        std::lock_guard lock(mutex_);
        return entered_;
    }
    // Opening is one-way and may be repeated, as TearDown() does after tests that have already
    // opened the gate.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool open_ = false;
};

// The default reply. It must wrap to more than four lines at the window's first width, because the
// result state is checked for a box at its maximum height with something left to scroll.
const char* kLongTranscript =
    "So the first thing we did that morning was walk down to the harbour, where the fishing boats were coming in "
    "with the night's catch. The gulls were loud and the air smelled of salt and diesel. Maria wanted to buy "
    "sardines for lunch, and the old man at the stall insisted on showing us how to clean them properly. We stayed "
    "for almost an hour, listening to his stories about the storms of the seventies, and by the time we left the "
    "sun was already high over the water.";

class TranscribeFileDesktop : public ::testing::Test {
protected:
    // One application serves the whole suite, since Qt allows a single QApplication at a time. A
    // null result is kept, and SetUp() turns it into a skip.
    static void SetUpTestSuite() {
        application = wordlark::testing::startDesktopApplication("transcribe_desktop_tests");
    }
    static void TearDownTestSuite() {
        delete application;
        application = nullptr;
    }

    // A skip or a failed assertion here returns early and the test body does not run, though the
    // fixture's members are already built and TearDown() still follows.
    void SetUp() override {
        if (!application) GTEST_SKIP() << "no X server: WORDLARK_DESKTOP_MISSING names x11";
        if (!testing::haveFfmpegTool()) GTEST_SKIP() << "the ffmpeg tool is not installed";
        ASSERT_TRUE(testing::makeMediaFile(testing::sineInput(440, 48000, 3), temp / "talk.wav"));
        // One second of video with no audio stream: a file the window accepts but whose
        // transcription fails.
        ASSERT_TRUE(testing::makeMediaFile("-f lavfi -i color=c=black:s=64x48:d=1 -c:v mpeg4", temp / "silent.mp4"));

        // The file holds only the word "model", which is enough because the engine is a fake. The
        // folder and the preference are in place before ensureLoaded() starts looking for a model.
        auto folder = paths.modelsDirectory / "openai_whisper-small";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "ggml-small.bin") << "model";
        preferences.setDownloadedModelPath(folder.string());
        whisper.ensureLoaded();
        ASSERT_TRUE(testing::runUntil([this] { return whisper.isReady(); }, 10));

        // Runs away from the test's thread, which must stay free to open the gate. Progress is
        // reported before blocking, so the bar has a value to show while the job is held. The
        // reply is read only after the gate opens, so a test may still change it during the hold.
        factory->engine->setHandler([this](const auto&, const auto&, const TranscribeControls& controls) {
            controls.onProgress({2, 5});
            gate->wait();
            std::lock_guard lock(replyMutex);
            return FakeSpeechEngine::texts({reply});
        });
    }
    // Lets go of an engine that is still held when an assertion ended the test early. Otherwise
    // its handler would stay blocked on a Gate that is about to be destroyed with the fixture.
    void TearDown() override {
        if (gate) gate->open();
    }

    // Locked because the handler reads the reply on another thread. The text applies to whichever
    // job passes the gate next.
    void setReply(std::string text) {
        std::lock_guard lock(replyMutex);
        reply = std::move(text);
    }

    // Null once a closed window has gone, which is how the tests wait for a close to finish.
    // view() and the helpers built on it dereference this pointer, so they need an open window.
    TranscribeFileWindow* window() const { return controller.window(); }
    TranscribeFileView* view() const { return window()->view(); }

    // A drag of `file` over the drop zone, and the drop.
    void dragOver(const std::filesystem::path& file) {
        // The data lives in the fixture because the events carry only a pointer to it, and
        // dropOn() delivers the same files afterwards.
        mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
        QDragEnterEvent enter(QPoint(40, 40), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view()->dropZone(), &enter);
    }
    // Needs a dragOver() first, which fills `mime`; without one the drop would carry no files.
    void dropOn() {
        QDropEvent drop(QPointF(40, 40), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view()->dropZone(), &drop);
    }

    // Delivers a press and a release to the middle of the widget without going through the X
    // server, so neither the pointer nor the focus matters. sendEvent() is synchronous: the
    // widget's handlers have run when this returns. The held buttons differ on purpose, left
    // during the press and none after the release.
    void click(QWidget* widget) {
        const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
        QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }

    // Goes to the window itself rather than to the focused child, so it tests the window's own
    // handling of Return and Escape.
    void press(int key) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(window(), &down);
    }

    // The window as drawn, at twice the density for a sharp picture, and the
    // screen around it.
    void snapshot(const QString& name) {
        pump(500);  // the phrase fade and the layout have settled
        const QString dir = screenshotDirectory();
        const qreal ratio = 2.0;
        QImage image((QSizeF(window()->size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        // Set before drawing, so the painter works in window units: a view 520 wide covers 1040
        // pixels of the image.
        image.setDevicePixelRatio(ratio);
        // The image starts with undefined pixels, and DrawChildren alone leaves out the window's
        // background, so the background is filled in by hand.
        image.fill(window()->palette().color(QPalette::Window));
        window()->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        EXPECT_TRUE(image.save(dir + QStringLiteral("/transcribe-%1@2x.png").arg(name)));
        const QRect frame = window()->frameGeometry().adjusted(-12, -12, 12, 12);
        // Grabs the screen, not the widget, so separate windows lying over this one, such as the
        // stop question, are in this picture; render() above draws only the window's own children.
        QGuiApplication::primaryScreen()
            ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
            .save(dir + QStringLiteral("/transcribe-%1.png").arg(name));
    }

    bool showsTranscript() const { return view()->transcriptBox()->isVisible(); }

    // Opens the window and transcribes a file whose transcript is `text`.
    bool showTranscriptOf(std::string text) {
        // The gate opens first, so the job runs straight through instead of being held. False
        // means that no transcript was visible within ten seconds.
        gate->open();
        setReply(std::move(text));
        controller.showWindow();
        window()->model().drop({temp / "talk.wav"});
        return testing::runUntil([this] { return showsTranscript(); }, 10);
    }

    static inline QApplication* application = nullptr;

    // The order of the members matters, since they are destroyed in reverse. The controller goes
    // before the services it uses, and the service before the factory, gate, mutex and reply that
    // the engine's handler touches. The temporary folder outlives them all.
    testing::TempDir temp;
    Paths paths = Paths::under(temp.path());
    NotificationCenter center;
    MemoryDefaultsStore store{center};
    Preferences preferences{store};
    QtMainQueue mainQueue;
    dispatch::ThreadDispatcher dispatcher{mainQueue};
    testing::CapturingUnifiedLog log;
    std::shared_ptr<testing::FakeSpeechEngineFactory> factory = std::make_shared<testing::FakeSpeechEngineFactory>();
    // A pointer, because an opened Gate can't be closed: a test that wants to hold another job
    // puts a new one here. Replace it only when no job is running, since the handler uses it from
    // another thread.
    std::unique_ptr<Gate> gate = std::make_unique<Gate>();
    std::mutex replyMutex;
    std::string reply = kLongTranscript;
    WhisperService whisper{dispatcher, ModelLocation(paths.modelsDirectory, preferences), factory,
                           std::make_shared<FfmpegMediaReader>(), log};
    PostprocessingService postprocessing{preferences};
    testing::FakePasteboard pasteboard;
    TranscribeFileWindowController controller{
        {mainQueue, whisper, postprocessing, preferences, pasteboard, [] { return std::optional<std::string>(); }}};
    QMimeData mime;
};

// Takes one window through its states in turn; each step starts from what the step before left on
// screen, so the order can't be changed freely.
TEST_F(TranscribeFileDesktop, IdleDragTranscribingResultAndErrorStates) {
    controller.showWindow();
    ASSERT_TRUE(testing::runUntil([this] { return window() && window()->isVisible(); }, 10));
    EXPECT_EQ(window()->windowTitle(), "Transcribe Audio/Video File");
    EXPECT_EQ(view()->width(), 520);
    // An ordinary resizable window: what it opens may come in front of it.
    EXPECT_FALSE(window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_LT(window()->minimumHeight(), window()->maximumHeight());
    EXPECT_EQ(view()->dropZone()->height(), 170);
    EXPECT_FALSE(view()->copyAndCloseButton()->isVisible());
    EXPECT_FALSE(view()->copyButton()->isVisible());
    EXPECT_FALSE(view()->clearButton()->isVisible());
    EXPECT_FALSE(view()->saveButton()->isVisible());
    EXPECT_TRUE(view()->closeButton()->isVisible());
    EXPECT_FALSE(showsTranscript());
    snapshot("idle");

    dragOver(temp / "talk.wav");
    EXPECT_TRUE(window()->model().isDropTargeted());
    snapshot("drag-over");
    dropOn();
    EXPECT_FALSE(window()->model().isDropTargeted());
    // The bar can show before the engine's progress reaches the main queue.
    ASSERT_TRUE(testing::runUntil(
        [this] {
            // The handler reported {2, 5}, two fifths, which the bar shows as 400 in thousandths.
            // Waiting for that exact value also proves that the progress travelled from the
            // engine's thread to the widget.
            auto* bar = view()->dropZone()->progressBar();
            return gate->entered() && bar->isVisible() && bar->value() == 400;
        },
        10))
        << "progress shown: " << view()->dropZone()->progressBar()->value();
    // Any phrase of the list may be showing at this moment, so the check is for membership and not
    // for one text.
    const auto phrase = view()->dropZone()->statusPhraseLabel()->text().toStdString();
    EXPECT_NE(std::find(transcribingStatusPhrases.begin(), transcribingStatusPhrases.end(), phrase),
              transcribingStatusPhrases.end())
        << phrase;
    click(view()->dropZone());
    // The absence of a dialog can't be waited for, so the event loop gets a moment in which a
    // wrong one would appear.
    pump(100);
    EXPECT_EQ(window()->findChild<QFileDialog*>(), nullptr) << "no file dialog while transcribing";
    snapshot("transcribing");

    gate->open();
    ASSERT_TRUE(testing::runUntil([this] { return showsTranscript(); }, 10));
    auto* box = view()->transcriptBox();
    EXPECT_EQ(box->height(), box->maximumBoxHeight()) << "a long transcript stops growing at four lines";
    EXPECT_GT(box->textEdit()->verticalScrollBar()->maximum(), 0) << "and scrolls";
    EXPECT_TRUE(view()->copyAndCloseButton()->isVisible());
    // Being the default button is what lets Return copy and close, as the one-line test does.
    EXPECT_TRUE(view()->copyAndCloseButton()->isDefault());
    EXPECT_TRUE(view()->saveButton()->isVisible());
    snapshot("result");
    // A larger window gives the transcript the extra room.
    const QSize fitted = window()->size();
    const int boxHeight = box->height();
    // All 120 extra units of height are expected to go to the transcript box, and the 100 of width
    // make the view at least 520 + 100 = 620.
    window()->resize(fitted + QSize(100, 120));
    ASSERT_TRUE(testing::runUntil([&] { return box->height() >= boxHeight + 120; }, 5)) << box->height();
    EXPECT_EQ(box->width(), view()->transcriptBox()->width());
    EXPECT_GE(view()->width(), 620);
    snapshot("result-larger");
    // Back to the fitted size, so the error pictures compare with the earlier ones.
    window()->resize(fitted);

    // No song.wma is ever created, yet the expected message is about the format: the name decides
    // before the file is read. No job starts, which is why the old transcript survives.
    window()->model().startTranscription(temp / "song.wma");
    pump(50);
    EXPECT_TRUE(view()->errorLabel()->isVisible());
    EXPECT_EQ(view()->errorLabel()->text(), "Unsupported file format.");
    EXPECT_TRUE(showsTranscript()) << "the transcript, perhaps not copied yet, stays under the error";
    EXPECT_TRUE(view()->copyAndCloseButton()->isVisible());
    {
        // The error reads at 4.5:1 against the window.
        const QPalette palette = view()->errorLabel()->palette();
        // The F getters give components from 0 to 1, not 0 to 255.
        auto srgb = [](QColor c) { return SRGBColor{c.redF(), c.greenF(), c.blueF()}; };
        EXPECT_GE(contrastRatio(srgb(palette.color(QPalette::WindowText)), srgb(palette.color(QPalette::Window))),
                  minimumTextContrast);
    }
    snapshot("error-unsupported");

    window()->model().drop({temp / "silent.mp4"});
    // The label is still visible from the .wma file, so its visibility alone would end the wait
    // too early; the job must be over as well.
    ASSERT_TRUE(testing::runUntil(
        [this] { return view()->errorLabel()->isVisible() && !window()->model().isTranscribing(); }, 10));
    EXPECT_EQ(view()->errorLabel()->text(), "Transcription failed: No audio track found in video file.");
    EXPECT_FALSE(showsTranscript());
    snapshot("error");
}

TEST_F(TranscribeFileDesktop, OneLineTranscriptThenReturnCopiesAndClosesAndEscapeCloses) {
    ASSERT_TRUE(showTranscriptOf("Just one short line."));
    auto* box = view()->transcriptBox();
    const int oneLine = (box->maximumBoxHeight() - 18) / 4 + 18;
    EXPECT_EQ(box->height(), oneLine) << "one line plus the padding";
    snapshot("result-one-line");

    press(Qt::Key_Return);
    // The window goes away through the event loop, not inside the key press, so this has to be
    // waited for.
    ASSERT_TRUE(testing::runUntil([this] { return window() == nullptr; }, 10));
    EXPECT_EQ(pasteboard.string(), "Just one short line.");

    controller.showWindow();
    ASSERT_NE(window(), nullptr);
    EXPECT_FALSE(showsTranscript()) << "a fresh window";
    press(Qt::Key_Escape);
    EXPECT_TRUE(testing::runUntil([this] { return window() == nullptr; }, 10));
}

TEST_F(TranscribeFileDesktop, ClosingDuringAJobCancelsItAndTheNextWindowIsFresh) {
    controller.showWindow();
    window()->model().drop({temp / "talk.wav"});
    ASSERT_TRUE(testing::runUntil([this] { return gate->entered(); }, 10));
    // A close() from code goes through without a question, even during a job; the Close button,
    // Escape and the title bar are what ask.
    window()->close();
    ASSERT_TRUE(testing::runUntil([this] { return window() == nullptr; }, 10));
    // Opened only after the window has gone, so the engine's answer arrives when there is no
    // window left to show it.
    gate->open();
    EXPECT_TRUE(testing::runUntil([this] { return whisper.currentFileTask() == nullptr; }, 10))
        << "the cancelled job ended";

    controller.showWindow();
    // Gives anything late from the cancelled job time to reach the main queue, where it could
    // wrongly show up in the new window.
    pump(200);
    EXPECT_FALSE(showsTranscript());
    EXPECT_FALSE(window()->model().isTranscribing());
    EXPECT_FALSE(view()->errorLabel()->isVisible());
}

// While a file is transcribed the window offers Cancel, and a close by the
// user (Close, Escape, the title bar's close) asks whether to stop it: "Keep
// Transcribing" (the default) leaves it running, "Stop Transcription"
// stops it and closes. A file that finishes while the question is open
// takes the question away and shows its transcript. Pictures:
// transcribe-transcribing-cancel.png, transcribe-stop-question.png.
TEST_F(TranscribeFileDesktop, CancelAndTheQuestionBeforeClosingDuringAJob) {
    controller.showWindow();
    ASSERT_TRUE(testing::runUntil([this] { return window()->isVisible(); }, 10));
    EXPECT_FALSE(view()->cancelButton()->isVisible()) << "nothing to cancel yet";
    window()->model().drop({temp / "talk.wav"});
    ASSERT_TRUE(testing::runUntil([this] { return gate->entered(); }, 10));
    ASSERT_TRUE(testing::runUntil([this] { return view()->cancelButton()->isVisible(); }, 5));
    snapshot(QStringLiteral("transcribing-cancel"));

    // Compares the whole caption and returns null when no button has it.
    auto buttonOf = [](QMessageBox* box, const QString& text) -> QAbstractButton* {
        for (auto* button : box->buttons()) {
            if (button->text() == text) return button;
        }
        return nullptr;
    };
    struct Case {
        const char* name;
        std::function<void()> close;
    };
    // All three run against the same window and the same held job, since "Keep Transcribing" must
    // change neither. The first two are delivered directly as Qt events; the third travels through
    // the X server and arrives later as a spontaneous close.
    const Case closes[] = {
        {"Close", [this] { click(view()->closeButton()); }},
        {"Escape", [this] { press(Qt::Key_Escape); }},
        {"the title bar", [this] { EXPECT_TRUE(testing::askWindowManagerClose(window()->winId())); }},
    };
    for (const auto& c : closes) {
        SCOPED_TRACE(c.name);
        c.close();
        // window() is tested first, because a window that closed without asking would be null
        // here, and the wait should fail rather than crash.
        ASSERT_TRUE(testing::runUntil(
            [this] { return window() && window()->stopQuestion() && window()->stopQuestion()->isVisible(); }, 5));
        auto* question = window()->stopQuestion();
        ASSERT_NE(buttonOf(question, QStringLiteral("Stop Transcription")), nullptr);
        auto* keep = buttonOf(question, QStringLiteral("Keep Transcribing"));
        ASSERT_NE(keep, nullptr);
        // With this default, a stray Return at the question leaves the job running.
        EXPECT_EQ(question->defaultButton(), keep);
        if (std::string(c.name) == "Escape") snapshot(QStringLiteral("stop-question"));
        keep->click();
        // A missing window also ends the wait, so a wrong close is reported by the assertion below
        // instead of by a null dereference. The short pump gives such a close time to take effect.
        ASSERT_TRUE(testing::runUntil([this] { return !window() || window()->stopQuestion() == nullptr; }, 5));
        pump(100);
        ASSERT_NE(window(), nullptr) << "kept open";
        EXPECT_TRUE(window()->isVisible());
        EXPECT_TRUE(window()->model().isTranscribing()) << "still transcribing";
    }

    // Stop: the window closes and the job ends without a result.
    click(view()->closeButton());
    ASSERT_TRUE(testing::runUntil([this] { return window() && window()->stopQuestion() != nullptr; }, 5));
    // Used without a null check because the loop above has already asserted that the question has
    // this button.
    buttonOf(window()->stopQuestion(), QStringLiteral("Stop Transcription"))->click();
    ASSERT_TRUE(testing::runUntil([this] { return window() == nullptr; }, 10));
    // The window closed while the engine was still held. The task itself can end only once the
    // handler returns, so the gate must open before waiting for that.
    gate->open();
    EXPECT_TRUE(testing::runUntil([this] { return whisper.currentFileTask() == nullptr; }, 10));

    // Cancel: back to the drop zone; the late answer is dropped.
    gate = std::make_unique<Gate>();
    controller.showWindow();
    window()->model().drop({temp / "talk.wav"});
    ASSERT_TRUE(testing::runUntil([this] { return gate->entered(); }, 10));
    ASSERT_TRUE(testing::runUntil([this] { return view()->cancelButton()->isVisible(); }, 5));
    click(view()->cancelButton());
    // The model leaves the transcribing state within the click, although the engine is still
    // blocked; cancelling does not wait for it. The button may follow a little later.
    EXPECT_FALSE(window()->model().isTranscribing());
    EXPECT_TRUE(testing::runUntil([this] { return !view()->cancelButton()->isVisible(); }, 5));
    gate->open();
    EXPECT_TRUE(testing::runUntil([this] { return whisper.currentFileTask() == nullptr; }, 10));
    pump(200);
    EXPECT_FALSE(showsTranscript()) << "a cancelled file shows nothing";
    EXPECT_FALSE(view()->errorLabel()->isVisible());

    // The file ends while the question is open: the question goes, the
    // transcript shows, the window stays.
    gate = std::make_unique<Gate>();
    // Reuses the window that Cancel left open, and a reply of its own for this job.
    setReply("Finished meanwhile.");
    window()->model().drop({temp / "talk.wav"});
    ASSERT_TRUE(testing::runUntil([this] { return gate->entered(); }, 10));
    click(view()->closeButton());
    // The question must be up before the gate opens, or the file could finish first and the case
    // would not be tested.
    ASSERT_TRUE(testing::runUntil([this] { return window() && window()->stopQuestion() != nullptr; }, 5));
    gate->open();
    ASSERT_TRUE(testing::runUntil([this] { return showsTranscript(); }, 10));
    EXPECT_TRUE(testing::runUntil([this] { return window()->stopQuestion() == nullptr; }, 5));
    ASSERT_NE(window(), nullptr);
    EXPECT_TRUE(window()->isVisible());

    // Now nothing runs: Close closes without a question.
    click(view()->closeButton());
    EXPECT_TRUE(testing::runUntil([this] { return window() == nullptr; }, 10));
}

TEST_F(TranscribeFileDesktop, AClickOnTheDropZoneOpensTheFileDialogOnTheWindow) {
    controller.showWindow();
    ASSERT_TRUE(testing::runUntil([this] { return window()->isVisible(); }, 10));
    click(view()->dropZone());
    QFileDialog* dialog = nullptr;
    // Each poll looks the dialog up again and stores it, so `dialog` is set and visible once the
    // wait succeeds.
    ASSERT_TRUE(
        testing::runUntil([&] { return (dialog = window()->findChild<QFileDialog*>()) && dialog->isVisible(); }, 10));
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    const QString filter = dialog->nameFilters().join(' ');
    // contains() is case-sensitive, so "*.MP3" checks that upper-case extensions are listed too,
    // not just the lower-case ones.
    for (const char* pattern : {"*.wav", "*.aif", "*.3gp", "*.MP3"}) EXPECT_TRUE(filter.contains(pattern)) << pattern;
    dialog->reject();
}

TEST_F(TranscribeFileDesktop, SaveWritesTheTranscriptInTheChosenType) {
    ASSERT_TRUE(showTranscriptOf("Words to keep."));
    view()->saveButton()->click();
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(
        testing::runUntil([&] { return (dialog = window()->findChild<QFileDialog*>()) && dialog->isVisible(); }, 10));
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    const QStringList filters = dialog->nameFilters();
    // Exactly four types are offered. The first has to be plain text, since the test picks filter
    // 0 and then waits for kept.txt.
    ASSERT_EQ(filters.size(), 4);
    for (const char* pattern : {"*.txt", "*.srt", "*.vtt", "*.json"}) {
        EXPECT_TRUE(filters.join(' ').contains(pattern)) << pattern;
    }
    // A name without an extension takes the chosen type's.
    dialog->selectNameFilter(filters.at(0));
    dialog->selectFile(QString::fromStdString((temp / "kept").string()));
    // accept() is protected in QFileDialog but public in QDialog, hence the cast. The call is
    // virtual, so the file dialog's own version still runs.
    static_cast<QDialog*>(dialog)->accept();  // the dialog's own checks, as a click on Save
    const auto saved = temp / "kept.txt";
    ASSERT_TRUE(testing::runUntil([&] { return std::filesystem::exists(saved); }, 10));
    std::ifstream in(saved);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The text file ends with a newline that the transcript lacks: "Words to keep." is 14
    // characters and the file 15.
    EXPECT_EQ(text, window()->model().transcript() + "\n");
}

// The application quitting (the tray's Quit, a signal, the session ending)
// closes the window during a job without waiting for an answer.
TEST_F(TranscribeFileDesktop, TheApplicationQuittingClosesTheWindowWithoutAsking) {
    controller.showWindow();
    ASSERT_TRUE(testing::runUntil([this] { return window()->isVisible(); }, 10));
    window()->model().drop({temp / "talk.wav"});
    ASSERT_TRUE(testing::runUntil([this] { return gate->entered(); }, 10));
    // Sent straight to the application object, so its handling runs before sendEvent() returns.
    QEvent quit(QEvent::Quit);
    QApplication::sendEvent(QApplication::instance(), &quit);
    // The gate is still shut, so the window has to close with the job unfinished. A question
    // waiting for an answer would keep it open and run into the time limit.
    EXPECT_TRUE(testing::runUntil([this] { return window() == nullptr; }, 5)) << "closed, no question";
    gate->open();
    EXPECT_TRUE(testing::runUntil([this] { return whisper.currentFileTask() == nullptr; }, 10));
}

}  // namespace
}  // namespace wordlark
