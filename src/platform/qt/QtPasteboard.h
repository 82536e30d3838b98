#pragma once
// The general pasteboard on the Qt clipboard (the X11 CLIPBOARD selection,
// or the Wayland clipboard).
//
// Qt holds one item in several formats (MIME types), so the clipboard reads
// as one item holding every format, and written items are merged into one
// (the first item's data wins where two carry the same type). Formats that
// are not content are left out: the X selection protocol's own targets
// (TARGETS, TIMESTAMP…) and Qt's internal image format (the image/* formats
// carry the picture).
//
// Reading content that another application owns waits for it to answer,
// blocking the main thread briefly.
//
// Reads of our own text are observed: the text goes on the clipboard in a
// QMimeData whose data is produced on request (retrieveData), which is the
// moment Qt serves another application's request for it (an X selection
// request, or a Wayland data-source send).
//
// Thread safety: main queue only (needs a QGuiApplication).

#include "platform/Pasteboard.h"

#include <QMimeData>
#include <QObject>
#include <QPointer>

#include <memory>

class QClipboard;

namespace wordlark {

class QtPasteboard final : public Pasteboard {
public:
    QtPasteboard();
    ~QtPasteboard() override;

    std::int64_t changeCount() const override { return changeCount_; }
    std::vector<std::string> types() const override;
    std::vector<PasteboardItem> items() const override;
    std::optional<std::string> string() const override;

    void clearContents() override;
    void setString(const std::string& text) override;
    void writeItems(const std::vector<PasteboardItem>& items) override;
    bool watchReads(std::function<void()> onRead) override;

    // Shared with the content objects on the clipboard, which may outlive
    // the pasteboard.
    struct ReadWatch;

private:
    QClipboard* clipboard_;
    QObject context_;  // owns the change connection; queued read reports run on it
    std::int64_t changeCount_ = 0;
    std::shared_ptr<ReadWatch> readWatch_;
    QPointer<QMimeData> lastText_;  // what the last setString() put on the clipboard
};

}  // namespace wordlark
