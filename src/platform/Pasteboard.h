#pragma once
// The general pasteboard (the clipboard): a list of items, each holding the
// same content in one or more types (MIME types on Linux), in the owner's
// order of preference.
//
// Thread safety: main queue only. Reading content another application owns
// may block the main queue briefly while the data is transferred, except
// through readItems() on a backend that reads elsewhere.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace wordlark {

struct PasteboardRepresentation {
    std::string type;
    std::vector<std::uint8_t> data;
    bool operator==(const PasteboardRepresentation&) const = default;
};

struct PasteboardItem {
    std::vector<PasteboardRepresentation> representations;
    bool operator==(const PasteboardItem&) const = default;
};

class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // Changes whenever the content changes.
    virtual std::int64_t changeCount() const = 0;
    // Every type on the pasteboard, over all items.
    virtual std::vector<std::string> types() const = 0;
    // Every item with every type that has data.
    virtual std::vector<PasteboardItem> items() const = 0;
    virtual std::optional<std::string> string() const = 0;
    // items(), read without holding up the main queue where the backend
    // can: the content another application owns is fetched on a thread of
    // the backend's own, and `completion` runs on the main queue with it,
    // or with none when its owner did not answer (or answered too slowly
    // for the backend's own limit). It may run before this returns. The
    // default reads items() right away.
    using ItemsCompletion = std::function<void(std::optional<std::vector<PasteboardItem>>)>;
    virtual void readItems(ItemsCompletion completion) { completion(items()); }

    virtual void clearContents() = 0;
    // Puts `text` on the pasteboard as plain text (an empty text included).
    // The desktop may refuse (some Wayland compositors let only a program
    // with keyboard focus take the clipboard): holdsString() tells.
    virtual void setString(const std::string& text) = 0;
    // Whether the pasteboard holds `text` as the text this process put on it
    // last, as other applications see it. The default reads it back.
    virtual bool holdsString(const std::string& text) const {
        auto held = string();
        return held && *held == text;
    }
    // Puts `items`, in order, on the pasteboard (after clearContents(), this
    // is the whole content).
    virtual void writeItems(const std::vector<PasteboardItem>& items) = 0;

    // Watches the content this process put on the pasteboard last (with
    // setString) being read by another application, from now on: `onRead`
    // is called on the main queue after each such read has been served,
    // until the content changes or the next call replaces the watch (an
    // empty function ends it). Reads by this process do not count. False
    // when the backend cannot observe reads; `onRead` is then never called.
    virtual bool watchReads(std::function<void()> onRead) {
        (void)onRead;
        return false;
    }
};

}  // namespace wordlark
