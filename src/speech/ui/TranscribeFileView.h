#pragma once
// The file-transcription window in Qt Widgets, drawn from its view model
// (speech/TranscribeFileViewModel.h): a drop zone that takes a dropped file
// or opens a file dialog when clicked, the transcribing state with a
// spinner, the rotating status phrase and the progress, the transcript box
// (growing to four lines, then scrolling), the red error line and the
// buttons "Copy & Close" (Return), "Copy", "Clear" and "Close" (Escape).
//
// Thread safety: GUI thread only.

#include "speech/TranscribeFileViewModel.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QGraphicsOpacityEffect;
class QKeyEvent;
class QLabel;
class QProgressBar;
class QPropertyAnimation;
class QPushButton;
class QStackedLayout;
class QTextEdit;
class QTimer;

namespace wordlark {

// The small indeterminate spinner shown while a file is transcribed.
class TranscribeSpinner final : public QWidget {
    Q_OBJECT

public:
    explicit TranscribeSpinner(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {18, 18}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer* timer_;
    int step_ = 0;
};

// The rounded, dashed drop zone; its content switches between the
// invitation and the transcribing state.
class DropZone final : public QWidget {
    Q_OBJECT

public:
    explicit DropZone(TranscribeFileViewModel& model, QWidget* parent = nullptr);

    // Called on a click while the view model allows choosing a file.
    std::function<void()> onChooseFile;

    QLabel* statusPhraseLabel() const { return statusPhrase_; }
    QProgressBar* progressBar() const { return progressBar_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void showPhrase(const std::string& phrase);
    void showProgress();

    TranscribeFileViewModel& model_;
    QStackedLayout* pages_;
    QLabel* statusPhrase_;
    QGraphicsOpacityEffect* phraseOpacity_;
    QPropertyAnimation* phraseFade_;
    QProgressBar* progressBar_;
    QLabel* progressText_;
    std::vector<Observable<bool>::Subscription> flagSubscriptions_;
    Observable<std::string>::Subscription phraseSubscription_;
    Observable<std::string>::Subscription progressTextSubscription_;
    Observable<std::optional<double>>::Subscription progressSubscription_;
};

// The read-only transcript: as high as its text up to four lines, then it
// scrolls; a window made taller gives it the extra height.
class TranscriptBox final : public QWidget {
    Q_OBJECT

public:
    explicit TranscriptBox(QWidget* parent = nullptr);
    void setText(const QString& text);
    QTextEdit* textEdit() const { return edit_; }
    // Four lines of the body font and the padding: the most the box asks for.
    int maximumBoxHeight() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitHeight();

    QTextEdit* edit_;
    int fittedHeight_ = 1;
};

// The window's content, at least 520 pixels wide.
class TranscribeFileView final : public QWidget {
    Q_OBJECT

public:
    explicit TranscribeFileView(TranscribeFileViewModel& model, QWidget* parent = nullptr);

    DropZone* dropZone() const { return dropZone_; }
    TranscriptBox* transcriptBox() const { return transcriptBox_; }
    QLabel* errorLabel() const { return error_; }
    QPushButton* copyAndCloseButton() const { return copyAndClose_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* clearButton() const { return clear_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* closeButton() const { return close_; }
    QPushButton* cancelButton() const { return cancel_; }

signals:
    // A transcript or an error appeared or went away.
    void contentChanged();

private:
    void refresh();

    TranscribeFileViewModel& model_;
    DropZone* dropZone_;
    TranscriptBox* transcriptBox_;
    QLabel* error_;
    QPushButton* copyAndClose_;
    QPushButton* copy_;
    QPushButton* clear_;
    QPushButton* save_;
    QPushButton* close_;
    QPushButton* cancel_;  // while a file is transcribed
    Observable<std::string>::Subscription transcriptSubscription_;
    Observable<bool>::Subscription transcribingSubscription_;
    Observable<std::optional<std::string>>::Subscription errorSubscription_;
};

// The window "Transcribe Audio/Video File": an ordinary resizable window,
// as tall as its content asks whenever that changes. It owns its view model; closing it
// (close button, "Close", "Copy & Close", Escape) cancels the running file
// job, calls onClose and deletes the window. While a file is transcribed
// the user's close asks first whether to stop it (the window stays open
// when the answer is no, or when the file finishes meanwhile); the
// application quitting closes it without asking.
class TranscribeFileWindow final : public QDialog {
    Q_OBJECT

public:
    TranscribeFileWindow(std::unique_ptr<TranscribeFileViewModel> model, std::function<void()> onClose);
    ~TranscribeFileWindow() override;

    TranscribeFileViewModel& model() const { return *model_; }
    TranscribeFileView* view() const { return view_; }

    // Opens the file dialog as a sheet on this window, filtered to the
    // accepted types.
    void chooseFile();
    // Opens a save dialog as a sheet on this window offering plain text,
    // SubRip, WebVTT and JSON; the chosen name's extension (or else the
    // chosen type's) decides the format.
    void saveFile();

    // The open question "Stop the transcription?", if any.
    QMessageBox* stopQuestion() const { return stopQuestion_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void windowClosing();
    // Close, Escape and the title bar's close: asks first while a file is
    // transcribed, else closes.
    void requestClose();
    void askToStop();

    std::unique_ptr<TranscribeFileViewModel> model_;
    TranscribeFileView* view_;
    std::function<void()> onClose_;
    QPointer<QMessageBox> stopQuestion_;
    Observable<bool>::Subscription transcribingSubscription_;
    bool applicationQuitting_ = false;
};

}  // namespace wordlark
