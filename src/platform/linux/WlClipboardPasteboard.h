#pragma once
// The general pasteboard under wlroots compositors, through the Wayland
// data-control protocol, by starting `wl-paste` and `wl-copy` with argument
// vectors. Unlike a toolkit's clipboard it needs no keyboard focus: the
// clipboard can be read before a paste and restored after it while another
// application's window is focused.
//
// What survives a restore: one format. When the content offers text, its
// plain text comes back (wl-copy offers it again under every plain-text
// name: text/plain, UTF8_STRING, STRING, TEXT); otherwise the first format
// the owner offered (an image/png, say) comes back with its exact bytes.
// Other formats offered beside it (text/html beside the plain text, a file
// list beside an image) are lost, since wl-copy offers one format per
// content. items() therefore answers that one format only.
//
// Change counting: the content's fingerprint (its preferred format and
// bytes) is read at every changeCount() and compared with the last one seen
// or written; a difference is a change. Writing the same text another
// program wrote is therefore not seen as a change.
//
// wl-copy leaves a background process serving the content, which outlives
// this program like any clipboard owner on Wayland.
//
// Thread safety: main queue only. Every call may block while a helper runs
// (bounded by a time limit of about a second).

#include "platform/Pasteboard.h"

#include <optional>
#include <string>
#include <vector>

namespace wordlark {

class WlClipboardPasteboard final : public Pasteboard {
public:
    // `copyProgram`, `pasteProgram`: the helpers (looked up on PATH).
    explicit WlClipboardPasteboard(std::string copyProgram = "wl-copy", std::string pasteProgram = "wl-paste");

    std::int64_t changeCount() const override;
    std::vector<std::string> types() const override;
    std::vector<PasteboardItem> items() const override;
    std::optional<std::string> string() const override;

    void clearContents() override;
    void setString(const std::string& text) override;
    void writeItems(const std::vector<PasteboardItem>& items) override;

    // The format a restore keeps out of `types` (offered in the owner's
    // order); nothing when none is content.
    static std::optional<std::string> preferredType(const std::vector<std::string>& types);

private:
    struct Content {
        std::string type;
        std::string data;
        bool operator==(const Content&) const = default;
    };
    std::optional<Content> readPreferred() const;
    bool copy(const std::string& type, const std::string& data);
    void flushClear() const;

    std::string copyProgram_;
    std::string pasteProgram_;
    mutable std::int64_t changeCount_ = 0;
    mutable std::optional<Content> lastSeen_;
    mutable bool clearPending_ = false;
};

}  // namespace wordlark
