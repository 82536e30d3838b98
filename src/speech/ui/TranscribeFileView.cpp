#include "speech/ui/TranscribeFileView.h"

#include "presentation/ui/PillArtwork.h"
#include "presentation/ui/ReadableColors.h"
#include "speech/MediaFileTypes.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStackedLayout>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

static void initTranscribeQrc() { Q_INIT_RESOURCE(transcribe); }

namespace {
// "WAV, MP3, …": the accepted extensions, upper-case, AIF folded into AIFF
// and OGA into OGG.
QString supportedFormatsList() {
    QStringList names;
    for (auto extension : wordlark::acceptedMediaExtensions) {
        if (extension == "aif" || extension == "oga") continue;
        names << QString::fromUtf8(extension.data(), static_cast<qsizetype>(extension.size())).toUpper();
    }
    return names.join(QStringLiteral(", "));
}
}  // namespace

namespace wordlark {

namespace {

constexpr int kWidth = 520;  // the whole window
constexpr int kPadding = 20;
constexpr int kSpacing = 12;
constexpr int kDropZoneHeight = 170;
constexpr qreal kDropZoneRadius = 10;
constexpr int kIconSize = 32;
constexpr int kBoxPadding = 8;
constexpr int kBoxRadius = 6;
constexpr int kVisibleLines = 4;

// Text styles of the window, in pixels.
constexpr int kBodyPixels = 13;
constexpr int kCaptionPixels = 11;

QFont fontOf(int pixels) {
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    return font;
}

QColor secondaryColor(const QWidget* widget, qreal opacity = 0.6) {
    QColor color = widget->palette().color(QPalette::WindowText);
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

QColor accentColor(const QWidget* widget, qreal opacity = 1.0) {
    QColor color = widget->palette().color(QPalette::Highlight);
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

QLabel* makeLabel(const QString& text, int pixels, bool secondary, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(fontOf(pixels));
    label->setAlignment(Qt::AlignHCenter);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (secondary) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, secondaryColor(label));
        label->setPalette(palette);
    }
    return label;
}

QString qt(const std::string& text) { return QString::fromStdString(text); }

// The upload symbol: a tray with an arrow pointing up out of it.
class UploadIcon final : public QWidget {
public:
    explicit UploadIcon(QWidget* parent) : QWidget(parent) {
        static const bool loaded = (initTranscribeQrc(), true);
        (void)loaded;
        setFixedSize(kIconSize, kIconSize);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        drawTemplateImage(painter, QStringLiteral("UploadIcon"), QRectF(rect()), secondaryColor(this));
    }
};

}  // namespace

// --- Spinner ---------------------------------------------------------------

TranscribeSpinner::TranscribeSpinner(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
    setFixedSize(sizeHint());
    timer_->setInterval(80);
    connect(timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % 12;
        update();
    });
}

void TranscribeSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool lightAppearance = palette().color(QPalette::Window).lightnessF() > 0.5;
    drawSpinner(painter, QRectF(rect()).adjusted(1, 1, -1, -1), step_, lightAppearance);
}

void TranscribeSpinner::showEvent(QShowEvent*) { timer_->start(); }
void TranscribeSpinner::hideEvent(QHideEvent*) { timer_->stop(); }

// --- Drop zone ---------------------------------------------------------------

DropZone::DropZone(TranscribeFileViewModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setAcceptDrops(true);
    setFixedHeight(kDropZoneHeight);
    setCursor(Qt::PointingHandCursor);

    pages_ = new QStackedLayout(this);

    auto* idle = new QWidget(this);
    auto* idleStack = new QVBoxLayout(idle);
    idleStack->setContentsMargins(16, 16, 16, 16);
    idleStack->setSpacing(8);
    idleStack->addStretch();
    idleStack->addWidget(new UploadIcon(idle), 0, Qt::AlignHCenter);
    idleStack->addWidget(
        makeLabel(tr("Drop an audio or video file here or click to choose"), kBodyPixels, false, idle));
    idleStack->addWidget(makeLabel(tr("Supported formats: %1").arg(supportedFormatsList()),
                                   kCaptionPixels, true, idle));
    idleStack->addStretch();
    pages_->addWidget(idle);

    auto* busy = new QWidget(this);
    auto* busyStack = new QVBoxLayout(busy);
    busyStack->setContentsMargins(16, 16, 16, 16);
    busyStack->setSpacing(8);
    busyStack->addStretch();
    busyStack->addWidget(new TranscribeSpinner(busy), 0, Qt::AlignHCenter);
    busyStack->addWidget(makeLabel(tr("Transcribing"), kBodyPixels, false, busy));
    statusPhrase_ = makeLabel(QString(), kCaptionPixels, true, busy);
    phraseOpacity_ = new QGraphicsOpacityEffect(statusPhrase_);
    phraseOpacity_->setOpacity(1.0);
    statusPhrase_->setGraphicsEffect(phraseOpacity_);
    phraseFade_ = new QPropertyAnimation(phraseOpacity_, "opacity", this);
    phraseFade_->setDuration(400);
    phraseFade_->setEasingCurve(cubicTiming(0.42, 0, 0.58, 1));
    busyStack->addWidget(statusPhrase_);
    progressBar_ = new QProgressBar(busy);
    progressBar_->setRange(0, 1000);
    progressBar_->setTextVisible(false);
    progressBar_->setFixedSize(220, 6);
    busyStack->addSpacing(2);
    busyStack->addWidget(progressBar_, 0, Qt::AlignHCenter);
    progressText_ = makeLabel(QString(), kCaptionPixels, true, busy);
    busyStack->addWidget(progressText_);
    busyStack->addStretch();
    pages_->addWidget(busy);

    auto repaint = [this](bool) {
        pages_->setCurrentIndex(model_.isTranscribing() ? 1 : 0);
        update();
    };
    flagSubscriptions_.push_back(model_.isTranscribing.subscribe(repaint));
    flagSubscriptions_.push_back(model_.isDropTargeted.subscribe(repaint));
    phraseSubscription_ = model_.statusPhrase.subscribe([this](const std::string& phrase) { showPhrase(phrase); });
    progressSubscription_ = model_.progressFraction.subscribe([this](const auto&) { showProgress(); });
    progressTextSubscription_ = model_.progressText.subscribe([this](const auto&) { showProgress(); });
    repaint(true);
    showPhrase(model_.statusPhrase());
    showProgress();
}

void DropZone::showPhrase(const std::string& phrase) {
    statusPhrase_->setText(qt(phrase));
    phraseFade_->stop();
    phraseFade_->setStartValue(0.0);
    phraseFade_->setEndValue(1.0);
    phraseFade_->start();
}

void DropZone::showProgress() {
    const auto& fraction = model_.progressFraction();
    progressBar_->setVisible(fraction.has_value());
    if (fraction) progressBar_->setValue(static_cast<int>(std::lround(*fraction * 1000)));
    progressText_->setText(qt(model_.progressText()));
    progressText_->setVisible(!model_.progressText().empty());
}

void DropZone::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool targeted = model_.isDropTargeted();
    const QRectF frame = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    QPainterPath shape;
    shape.addRoundedRect(frame, kDropZoneRadius, kDropZoneRadius);
    if (targeted) painter.fillPath(shape, accentColor(this, 0.1));
    QPen border(targeted ? accentColor(this) : secondaryColor(this, 0.5), 1.5);
    border.setDashPattern({6 / 1.5, 6 / 1.5});  // dashes of 6 pixels: the pattern counts in pen widths
    painter.setPen(border);
    painter.drawPath(shape);
}

void DropZone::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && model_.mayChooseFile() &&
        onChooseFile) {
        onChooseFile();
    }
}

namespace {
std::vector<std::filesystem::path> localFiles(const QMimeData* data) {
    std::vector<std::filesystem::path> files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) files.emplace_back(url.toLocalFile().toStdString());
    }
    return files;
}
}  // namespace

void DropZone::dragEnterEvent(QDragEnterEvent* event) {
    if (localFiles(event->mimeData()).empty()) return;
    event->acceptProposedAction();
    model_.isDropTargeted = true;
}

void DropZone::dragLeaveEvent(QDragLeaveEvent*) { model_.isDropTargeted = false; }

void DropZone::dropEvent(QDropEvent* event) {
    model_.isDropTargeted = false;
    auto files = localFiles(event->mimeData());
    if (files.empty()) return;
    event->acceptProposedAction();
    model_.drop(files);
}

// --- Transcript box ----------------------------------------------------------

TranscriptBox::TranscriptBox(QWidget* parent) : QWidget(parent), edit_(new QTextEdit(this)) {
    edit_->setReadOnly(true);
    edit_->setFont(fontOf(kBodyPixels));
    edit_->setAcceptRichText(false);
    edit_->setLineWrapMode(QTextEdit::WidgetWidth);
    edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    edit_->document()->setDocumentMargin(kBoxPadding);
    edit_->setFrameShape(QFrame::NoFrame);
    QColor border = secondaryColor(this, 0.3);
    edit_->setStyleSheet(QStringLiteral("QTextEdit { background: palette(base); border: 1px solid rgba(%1, %2, %3, %4);"
                                        " border-radius: %5px; }")
                             .arg(border.red())
                             .arg(border.green())
                             .arg(border.blue())
                             .arg(border.alphaF())
                             .arg(kBoxRadius));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edit_);
    connect(edit_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { fitHeight(); });
}

int TranscriptBox::maximumBoxHeight() const {
    const QFontMetricsF metrics(edit_->font());
    const qreal line = std::ceil(metrics.ascent() + metrics.descent() + metrics.leading());
    return static_cast<int>(line) * kVisibleLines + 2 * kBoxPadding + 2;  // + the border
}

void TranscriptBox::setText(const QString& text) {
    if (edit_->toPlainText() != text) edit_->setPlainText(text);
    fitHeight();
}

void TranscriptBox::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitHeight();
}

void TranscriptBox::fitHeight() {
    // The text's height at the box's width without a scroll bar, padding
    // included, at least one pixel; at most four lines.
    QTextDocument* document = edit_->document();
    const qreal width = edit_->viewport()->width() > 0 ? edit_->viewport()->width() : kWidth - 2 * kPadding - 2;
    document->setTextWidth(width);
    const int content = std::max(1, static_cast<int>(std::ceil(document->size().height()))) + 2;
    const int fitted = std::min(maximumBoxHeight(), content);
    if (fitted == fittedHeight_) return;
    fittedHeight_ = fitted;
    updateGeometry();
}

QSize TranscriptBox::sizeHint() const { return {QWidget::sizeHint().width(), fittedHeight_}; }

QSize TranscriptBox::minimumSizeHint() const { return {QWidget::minimumSizeHint().width(), fittedHeight_}; }

// --- View --------------------------------------------------------------------

TranscribeFileView::TranscribeFileView(TranscribeFileViewModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    stack->setSpacing(kSpacing);

    dropZone_ = new DropZone(model_, this);
    stack->addWidget(dropZone_);

    transcriptBox_ = new TranscriptBox(this);
    transcriptBox_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    stack->addWidget(transcriptBox_, 1);

    error_ = new QLabel(this);
    error_->setFont(fontOf(kCaptionPixels));
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    QPalette errorPalette = error_->palette();
    errorPalette.setColor(QPalette::WindowText,
                          readableColor(QColor(0xE0, 0x24, 0x1B), errorPalette.color(QPalette::Window)));
    error_->setPalette(errorPalette);
    stack->addWidget(error_);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    copyAndClose_ = new QPushButton(tr("Copy && Close"), this);
    copyAndClose_->setDefault(true);
    copy_ = new QPushButton(tr("Copy"), this);
    clear_ = new QPushButton(tr("Clear"), this);
    save_ = new QPushButton(tr("Save…"), this);
    close_ = new QPushButton(tr("Close"), this);
    cancel_ = new QPushButton(tr("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("cancelTranscription"));
    cancel_->setToolTip(tr("Stop transcribing this file"));
    for (auto* button : {copy_, clear_, save_, close_, cancel_}) button->setAutoDefault(false);
    row->addWidget(cancel_);
    row->addWidget(copyAndClose_);
    row->addWidget(copy_);
    row->addWidget(clear_);
    row->addWidget(save_);
    row->addStretch();
    row->addWidget(close_);
    stack->addLayout(row);
    // Extra height goes to the transcript; without one, below the buttons.
    stack->addStretch(0);

    connect(copy_, &QPushButton::clicked, this, [this] { model_.copyTranscript(); });
    connect(clear_, &QPushButton::clicked, this, [this] { model_.clear(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { model_.cancelTranscription(); });

    transcriptSubscription_ = model_.transcript.subscribe([this](const auto&) { refresh(); });
    transcribingSubscription_ = model_.isTranscribing.subscribe([this](bool) { refresh(); });
    errorSubscription_ = model_.errorMessage.subscribe([this](const auto&) { refresh(); });
    setMinimumWidth(kWidth);
    refresh();
}

void TranscribeFileView::refresh() {
    const auto& error = model_.errorMessage();
    // An error shows above the transcript, which stays until a new
    // transcription starts (a failed one starts with none).
    const bool hasTranscript = !model_.transcript().empty();
    const bool changed = transcriptBox_->isVisibleTo(this) != hasTranscript || error_->isVisibleTo(this) != error.has_value();
    transcriptBox_->setVisible(hasTranscript);
    if (hasTranscript) transcriptBox_->setText(qt(model_.transcript()));
    for (auto* button : {copyAndClose_, copy_, clear_, save_}) button->setVisible(hasTranscript);
    cancel_->setVisible(model_.isTranscribing());
    error_->setVisible(error.has_value());
    error_->setText(error ? qt(*error) : QString());
    if (changed) emit contentChanged();
}

// --- Window ------------------------------------------------------------------

TranscribeFileWindow::TranscribeFileWindow(std::unique_ptr<TranscribeFileViewModel> model,
                                           std::function<void()> onClose)
    : QDialog(nullptr), model_(std::move(model)), view_(new TranscribeFileView(*model_, this)),
      onClose_(std::move(onClose)) {
    // An ordinary top-level window (browsers and file managers opened from
    // it come to the front), resizable.
    setWindowFlags(Qt::Window);
    setWindowTitle(tr("Transcribe Audio/Video File"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    resize(sizeHint());
    // A transcript or an error that appears or goes: as tall as the content
    // asks, at the width the user chose.
    connect(view_, &TranscribeFileView::contentChanged, this, [this] {
        QTimer::singleShot(0, this, [this] {
            this->layout()->activate();
            resize(width(), std::max(minimumSizeHint().height(), sizeHint().height()));
        });
    });

    view_->dropZone()->onChooseFile = [this] { chooseFile(); };
    connect(view_->copyAndCloseButton(), &QPushButton::clicked, this, [this] {
        model_->copyTranscript();
        close();
    });
    connect(view_->closeButton(), &QPushButton::clicked, this, [this] { requestClose(); });
    connect(view_->saveButton(), &QPushButton::clicked, this, [this] { saveFile(); });
    // A file that finishes while the question is open leaves nothing to
    // stop: the question goes, the window and its transcript stay.
    transcribingSubscription_ = model_->isTranscribing.subscribe([this](bool transcribing) {
        if (!transcribing && stopQuestion_) stopQuestion_->done(QMessageBox::NoButton);
    });
    // The application's quit closes every window: that close must not wait
    // for an answer (a session ending would hang on it).
    qApp->installEventFilter(this);
}

bool TranscribeFileWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qApp && event->type() == QEvent::Quit) applicationQuitting_ = true;
    return QDialog::eventFilter(watched, event);
}

void TranscribeFileWindow::requestClose() {
    if (model_->closingStopsTranscription()) {
        askToStop();
        return;
    }
    close();
}

void TranscribeFileWindow::askToStop() {
    if (stopQuestion_) {
        stopQuestion_->raise();
        return;
    }
    auto* question = new QMessageBox(QMessageBox::Question, tr("Stop the transcription?"),
                                     tr("Stop the transcription?"), QMessageBox::NoButton, this);
    question->setInformativeText(
        tr("Closing the window stops transcribing this file, and nothing of it is kept."));
    auto* stop = question->addButton(tr("Stop Transcription"), QMessageBox::DestructiveRole);
    auto* keep = question->addButton(tr("Keep Transcribing"), QMessageBox::RejectRole);
    question->setDefaultButton(keep);
    question->setEscapeButton(keep);
    question->setAttribute(Qt::WA_DeleteOnClose);
    question->setWindowModality(Qt::WindowModal);  // a sheet on this window
    connect(question, &QMessageBox::buttonClicked, this, [this, stop](QAbstractButton* clicked) {
        if (clicked != stop) return;
        model_->cancelTranscription();
        QTimer::singleShot(0, this, [this] { close(); });
    });
    stopQuestion_ = question;
    question->open();
}

void TranscribeFileWindow::keyPressEvent(QKeyEvent* event) {
    // Escape closes the window like its close button does (asking first
    // while a file is transcribed).
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        requestClose();
        return;
    }
    QDialog::keyPressEvent(event);
}

TranscribeFileWindow::~TranscribeFileWindow() { windowClosing(); }

void TranscribeFileWindow::chooseFile() {
    QStringList patterns;
    for (auto extension : acceptedMediaExtensions) {
        const QString lower = QString::fromUtf8(extension.data(), static_cast<qsizetype>(extension.size()));
        patterns << QStringLiteral("*.") + lower << QStringLiteral("*.") + lower.toUpper();
    }
    auto* dialog = new QFileDialog(this, tr("Choose an Audio or Video File"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setNameFilter(tr("Audio and video files") + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                          QStringLiteral(")"));
    dialog->setWindowModality(Qt::WindowModal);  // a sheet on this window
    connect(dialog, &QFileDialog::fileSelected, this,
            [this](const QString& file) { model_->startTranscription(file.toStdString()); });
    dialog->open();
}

void TranscribeFileWindow::saveFile() {
    struct Choice {
        QString filter;
        QString suffix;
    };
    const Choice choices[] = {
        {tr("Plain text (*.txt)"), QStringLiteral("txt")},
        {tr("SubRip subtitles (*.srt)"), QStringLiteral("srt")},
        {tr("WebVTT subtitles (*.vtt)"), QStringLiteral("vtt")},
        {tr("JSON with times and token probabilities (*.json)"), QStringLiteral("json")},
    };
    QStringList filters;
    for (const auto& choice : choices) filters << choice.filter;
    auto* dialog = new QFileDialog(this, tr("Save Transcript"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters(filters);
    dialog->selectFile(tr("Transcript"));
    dialog->setWindowModality(Qt::WindowModal);  // a sheet on this window
    connect(dialog, &QFileDialog::fileSelected, this, [this, dialog, filters, choices](QString file) {
        // A name without an extension takes the chosen type's.
        if (QFileInfo(file).suffix().isEmpty()) {
            const auto chosen = std::max<qsizetype>(0, filters.indexOf(dialog->selectedNameFilter()));
            file += QStringLiteral(".") + choices[chosen].suffix;
        }
        model_->saveTranscript(file.toStdString());
    });
    dialog->open();
}

void TranscribeFileWindow::windowClosing() {
    if (!onClose_) return;
    model_->windowWillClose();
    std::exchange(onClose_, nullptr)();
}

void TranscribeFileWindow::closeEvent(QCloseEvent* event) {
    // The title bar's close (from the window manager) while a file is
    // transcribed: ask, and stay open meanwhile. Our own close() (after
    // the answer, or Copy & Close) and the application's quit go on.
    if (event->spontaneous() && !applicationQuitting_ && model_->closingStopsTranscription()) {
        event->ignore();
        askToStop();
        return;
    }
    QDialog::closeEvent(event);
    if (event->isAccepted()) windowClosing();
}

void TranscribeFileWindow::done(int result) {
    QDialog::done(result);
    windowClosing();
}

}  // namespace wordlark
