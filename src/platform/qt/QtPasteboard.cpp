#include "platform/qt/QtPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>
#include <poll.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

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

// Fetching the CLIPBOARD selection over a connection of our own, as the
// X selection protocol (ICCCM) has a requestor do it: ask the owner to
// convert the selection to a target into a property of our window, wait for
// its SelectionNotify, read and delete the property; INCR transfers arrive
// in pieces, each announced by a PropertyNotify. Everything is bounded by
// one deadline.
namespace {
namespace x11clipboard {

using Clock = std::chrono::steady_clock;

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                        nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

std::string atomName(xcb_connection_t* c, xcb_atom_t atom) {
    auto* reply = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr);
    if (!reply) return {};
    std::string name(xcb_get_atom_name_name(reply), static_cast<std::size_t>(xcb_get_atom_name_name_length(reply)));
    std::free(reply);
    return name;
}

// The next event `wanted` accepts (the caller frees it), or null at the
// deadline or when the connection breaks. Other events are dropped.
template <typename Wanted>
xcb_generic_event_t* waitFor(xcb_connection_t* c, Clock::time_point deadline, Wanted wanted) {
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            if (wanted(event)) return event;
            std::free(event);
        }
        if (xcb_connection_has_error(c)) return nullptr;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return nullptr;
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left) + 1);
    }
}

// Reads the whole property and deletes it; false when it is gone.
bool takeProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, std::vector<std::uint8_t>& out,
                  xcb_atom_t& type) {
    out.clear();
    std::uint32_t offset = 0;  // in 32-bit units
    for (;;) {
        auto* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, offset, 1u << 20), nullptr);
        if (!reply) return false;
        type = reply->type;
        const int length = xcb_get_property_value_length(reply);
        const auto* value = static_cast<const std::uint8_t*>(xcb_get_property_value(reply));
        out.insert(out.end(), value, value + length);
        const std::uint32_t after = reply->bytes_after;
        std::free(reply);
        if (type == XCB_ATOM_NONE) return false;
        if (after == 0 || length == 0) break;
        offset += static_cast<std::uint32_t>(length) / 4;
    }
    xcb_delete_property(c, window, property);
    xcb_flush(c);
    return true;
}

enum class Got { data, refused, timedOut };

struct Requestor {
    xcb_connection_t* c;
    xcb_window_t window;
    xcb_atom_t selection, property, incr;
    Clock::time_point deadline;

    Got convert(xcb_atom_t target, std::vector<std::uint8_t>& out) {
        xcb_convert_selection(c, window, selection, target, property, XCB_CURRENT_TIME);
        xcb_flush(c);
        xcb_generic_event_t* event = waitFor(c, deadline, [this](xcb_generic_event_t* e) {
            return (e->response_type & 0x7f) == XCB_SELECTION_NOTIFY &&
                   reinterpret_cast<xcb_selection_notify_event_t*>(e)->requestor == window;
        });
        if (!event) return Got::timedOut;
        const bool refused = reinterpret_cast<xcb_selection_notify_event_t*>(event)->property == XCB_ATOM_NONE;
        std::free(event);
        if (refused) return Got::refused;
        xcb_atom_t type = XCB_ATOM_NONE;
        if (!takeProperty(c, window, property, out, type)) return Got::refused;
        if (type != incr) return Got::data;
        // In pieces: each new value of the property is the next one, an
        // empty one the end. Deleting the INCR property asked for the first.
        out.clear();
        std::vector<std::uint8_t> piece;
        for (;;) {
            xcb_generic_event_t* notify = waitFor(c, deadline, [this](xcb_generic_event_t* e) {
                if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
                auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
                return p->window == window && p->atom == property && p->state == XCB_PROPERTY_NEW_VALUE;
            });
            if (!notify) return Got::timedOut;
            std::free(notify);
            if (!takeProperty(c, window, property, piece, type)) return Got::refused;
            if (piece.empty()) return Got::data;
            out.insert(out.end(), piece.begin(), piece.end());
        }
    }
};

// ISO 8859-1 (the STRING target) as UTF-8.
std::vector<std::uint8_t> latin1ToUtf8(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> out;
    for (std::uint8_t b : bytes) {
        if (b < 0x80) {
            out.push_back(b);
        } else {
            out.push_back(static_cast<std::uint8_t>(0xC0 | (b >> 6)));
            out.push_back(static_cast<std::uint8_t>(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

// How well a target serves text/plain (lower is better), or -1 when it is
// no plain-text target.
int plainTextRank(const std::string& name) {
    if (name == "text/plain;charset=utf-8") return 0;
    if (name == "UTF8_STRING") return 1;
    if (name == "text/plain") return 2;
    if (name == "STRING") return 3;
    if (name == "TEXT") return 4;
    return -1;
}

// None when the owner did not answer before the deadline (or the display
// cannot be reached).
std::optional<std::vector<PasteboardItem>> read(const std::string& display, double limitSeconds) {
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limitSeconds));
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber);
    struct Closer {
        xcb_connection_t* c;
        ~Closer() { xcb_disconnect(c); }
    } closer{c};
    if (xcb_connection_has_error(c)) return std::nullopt;
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem > 1; ++i) xcb_screen_next(&screens);
    const xcb_screen_t* screen = screens.data;
    if (!screen) return std::nullopt;

    Requestor requestor{c, xcb_generate_id(c), intern(c, "CLIPBOARD"), intern(c, "WORDLARK_CLIPBOARD_READ"),
                        intern(c, "INCR"), deadline};
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, requestor.window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, XCB_CW_EVENT_MASK, &events);
    auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, requestor.selection), nullptr);
    const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    if (!owned) return std::vector<PasteboardItem>{};

    std::vector<std::uint8_t> raw;
    switch (requestor.convert(intern(c, "TARGETS"), raw)) {
    case Got::timedOut: return std::nullopt;
    case Got::refused: return std::vector<PasteboardItem>{};
    case Got::data: break;
    }
    // The formats in the owner's order; text/plain from its best target.
    struct Wanted {
        std::string type;
        xcb_atom_t atom;
        int rank;
    };
    std::vector<Wanted> wanted;
    for (std::size_t at = 0; at + 4 <= raw.size(); at += 4) {
        xcb_atom_t atom;
        std::memcpy(&atom, raw.data() + at, 4);
        const std::string name = atomName(c, atom);
        const int rank = plainTextRank(name);
        const std::string type = rank >= 0 ? std::string("text/plain") : name;
        if (rank < 0 && (name.find('/') == std::string::npos || name.starts_with("text/plain") ||
                         !isContentFormat(QString::fromStdString(name)))) {
            continue;
        }
        auto same = std::find_if(wanted.begin(), wanted.end(), [&](const Wanted& w) { return w.type == type; });
        if (same == wanted.end()) {
            wanted.push_back({type, atom, rank});
        } else if (rank >= 0 && rank < same->rank) {
            same->atom = atom;
            same->rank = rank;
        }
    }
    PasteboardItem item;
    for (const Wanted& w : wanted) {
        std::vector<std::uint8_t> data;
        switch (requestor.convert(w.atom, data)) {
        case Got::timedOut: return std::nullopt;
        case Got::refused: continue;
        case Got::data: break;
        }
        if (w.rank >= 3) data = latin1ToUtf8(data);
        item.representations.push_back({w.type, std::move(data)});
    }
    if (item.representations.empty()) return std::vector<PasteboardItem>{};
    return std::vector<PasteboardItem>{std::move(item)};
}

}  // namespace x11clipboard

}  // namespace

struct QtPasteboard::Reader {
    std::thread thread;
    std::atomic<bool> finished{false};
};

void QtPasteboard::readItems(ItemsCompletion completion) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display() || clipboard_->ownsClipboard()) {
        // Our own content, or a platform read through Qt alone.
        completion(items());
        return;
    }
    std::erase_if(readers_, [](const std::shared_ptr<Reader>& reader) {
        if (!reader->finished) return false;
        reader->thread.join();
        return true;
    });
    auto reader = std::make_shared<Reader>();
    const std::string display = DisplayString(x11->display());
    // The answer is queued to context_, which outlives the thread: the
    // destructor joins it.
    reader->thread = std::thread([reader = reader.get(), display, completion = std::move(completion),
                                  context = &context_]() mutable {
        auto answer = x11clipboard::read(display, readLimit);
        QMetaObject::invokeMethod(
            context, [completion = std::move(completion), answer = std::move(answer)]() mutable {
                completion(std::move(answer));
            },
            Qt::QueuedConnection);
        reader->finished = true;
    });
    readers_.push_back(std::move(reader));
}

QtPasteboard::QtPasteboard()
    : clipboard_(QGuiApplication::clipboard()), readWatch_(std::make_shared<ReadWatch>()) {
    readWatch_->context = &context_;
    QObject::connect(clipboard_, &QClipboard::dataChanged, &context_, [this] { ++changeCount_; });
}

QtPasteboard::~QtPasteboard() {
    readWatch_->context = nullptr;
    readWatch_->onRead = nullptr;
    for (auto& reader : readers_) reader->thread.join();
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

bool QtPasteboard::holdsString(const std::string& text) const {
    // Whether the clipboard still holds the very data we put on it, which
    // needs no transfer from another owner.
    const QMimeData* current = lastText_.data();
    return current && clipboard_->ownsClipboard() && clipboard_->mimeData(QClipboard::Clipboard) == current &&
           current->text().toStdString() == text;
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
