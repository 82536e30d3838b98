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
// Reading content that another application owns through items(), types()
// and string() waits for it to answer, blocking the main thread (Qt gives
// up after some seconds). readItems() does not: on X11 it fetches the
// CLIPBOARD selection on a thread of its own, over a connection of its own,
// and gives up after readLimit seconds (an owner that hangs answers none).
// Its formats are named as items() names them: the plain-text targets
// (UTF8_STRING, STRING, TEXT, COMPOUND_TEXT, text/plain...) as one
// text/plain, read from the best one offered; other targets whose names
// are MIME types as they are; the protocol's own targets left out.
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
#include <vector>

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
    void readItems(ItemsCompletion completion) override;
    // Seconds a read on the reading thread may take.
    static constexpr double readLimit = 3.0;

    void clearContents() override;
    void setString(const std::string& text) override;
    bool holdsString(const std::string& text) const override;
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
    // The reading threads; each ends within readLimit, and the destructor
    // waits for those still running.
    struct Reader;
    std::vector<std::shared_ptr<Reader>> readers_;
};

}  // namespace wordlark
