#include "platform/qt/QtPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace wordlark {

namespace {

// Formats that are not content: the X selection protocol's own targets,
// which Qt lists for a clipboard another application owns, and Qt's
// in-process image type (the image/* formats carry the same picture).
bool isContentFormat(const QString& format) {
    static const QStringList notContent{
        QStringLiteral("TARGETS"),          QStringLiteral("MULTIPLE"),         QStringLiteral("TIMESTAMP"),
        QStringLiteral("SAVE_TARGETS"),     QStringLiteral("DELETE"),           QStringLiteral("INSERT_SELECTION"),
        QStringLiteral("INSERT_PROPERTY"),  QStringLiteral("application/x-qt-image"),
    };
    return !notContent.contains(format);
}

}  // namespace

struct QtPasteboard::ReadWatch {
    QObject* context = nullptr;                 // where reports are queued; null once the pasteboard is gone
    const QMimeData* watched = nullptr;         // our text on the clipboard, while it is watched
    std::function<void()> onRead;
    int ownReads = 0;                           // > 0 while this process reads the clipboard itself
};

namespace {

// Our text, reporting each time its data is produced for a reader.
class WatchedMimeData final : public QMimeData {
public:
    explicit WatchedMimeData(std::shared_ptr<QtPasteboard::ReadWatch> watch) : watch_(std::move(watch)) {}

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override {
        QVariant value = QMimeData::retrieveData(mimeType, type);
        if (watch_->context && watch_->watched == this && watch_->ownReads == 0 && watch_->onRead) {
            // Reported after the request has been answered, never from
            // within it: the clipboard may be replaced in response.
            QMetaObject::invokeMethod(
                watch_->context,
                [watch = watch_, self = this] {
                    if (watch->watched != self || !watch->onRead) return;
                    auto onRead = watch->onRead;  // may replace the watch
                    onRead();
                },
                Qt::QueuedConnection);
        }
        return value;
    }

private:
    std::shared_ptr<QtPasteboard::ReadWatch> watch_;
};

// Marks this process's own reads, which are not reads by a target.
class OwnRead {
public:
    explicit OwnRead(QtPasteboard::ReadWatch& watch) : watch_(watch) { ++watch_.ownReads; }
    ~OwnRead() { --watch_.ownReads; }
    OwnRead(const OwnRead&) = delete;
    OwnRead& operator=(const OwnRead&) = delete;

private:
    QtPasteboard::ReadWatch& watch_;
};

}  // namespace

QtPasteboard::QtPasteboard()
    : clipboard_(QGuiApplication::clipboard()), readWatch_(std::make_shared<ReadWatch>()) {
    readWatch_->context = &context_;
    QObject::connect(clipboard_, &QClipboard::dataChanged, &context_, [this] { ++changeCount_; });
}

QtPasteboard::~QtPasteboard() {
    readWatch_->context = nullptr;
    readWatch_->onRead = nullptr;
}

std::vector<std::string> QtPasteboard::types() const {
    OwnRead own(*readWatch_);
    std::vector<std::string> out;
    if (const QMimeData* data = clipboard_->mimeData(QClipboard::Clipboard)) {
        for (const QString& format : data->formats()) {
            if (isContentFormat(format)) out.push_back(format.toStdString());
        }
    }
    return out;
}

std::vector<PasteboardItem> QtPasteboard::items() const {
    OwnRead own(*readWatch_);
    const QMimeData* data = clipboard_->mimeData(QClipboard::Clipboard);
    if (!data) return {};
    PasteboardItem item;
    for (const QString& format : data->formats()) {
        if (!isContentFormat(format)) continue;
        QByteArray bytes = data->data(format);
        item.representations.push_back(
            {format.toStdString(), std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
    }
    if (item.representations.empty()) return {};
    return {std::move(item)};
}

std::optional<std::string> QtPasteboard::string() const {
    OwnRead own(*readWatch_);
    const QMimeData* data = clipboard_->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText()) return std::nullopt;
    return data->text().toStdString();
}

void QtPasteboard::clearContents() {
    readWatch_->watched = nullptr;
    clipboard_->clear(QClipboard::Clipboard);
}

void QtPasteboard::setString(const std::string& text) {
    auto* data = new WatchedMimeData(readWatch_);
    data->setText(QString::fromStdString(text));
    readWatch_->watched = nullptr;
    readWatch_->onRead = nullptr;
    clipboard_->setMimeData(data, QClipboard::Clipboard);  // the clipboard owns it
    lastText_ = data;
}

bool QtPasteboard::watchReads(std::function<void()> onRead) {
    readWatch_->onRead = std::move(onRead);
    // Only while our last text is still what the clipboard holds.
    const QMimeData* current = lastText_.data();
    bool ours = current && clipboard_->ownsClipboard() && clipboard_->mimeData(QClipboard::Clipboard) == current;
    readWatch_->watched = ours ? current : nullptr;
    return true;
}

void QtPasteboard::writeItems(const std::vector<PasteboardItem>& items) {
    auto* data = new QMimeData;
    for (const auto& item : items) {
        for (const auto& r : item.representations) {
            QString type = QString::fromStdString(r.type);
            if (data->hasFormat(type)) continue;
            data->setData(type, QByteArray(reinterpret_cast<const char*>(r.data.data()),
                                           static_cast<qsizetype>(r.data.size())));
        }
    }
    if (data->formats().isEmpty()) {
        delete data;
        clipboard_->clear(QClipboard::Clipboard);
        return;
    }
    clipboard_->setMimeData(data, QClipboard::Clipboard);  // the clipboard owns it
}

}  // namespace wordlark
