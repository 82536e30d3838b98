#pragma once
// The focused field of other applications through AT-SPI2 (libatspi).
//
// The focused object is found by walking from the desktop: each
// application's active window, then its descendant in the focused state
// (one Collection query where the toolkit offers it, else a bounded walk of
// the showing objects). Our own process is never walked: its accessibility
// bridge would have to answer on the very thread that is asking.
//
// Text is read with plain range reads only (atspi_text_get_text): word and
// line boundary queries can hang some toolkits. Every call has a short
// timeout, and the search for the focused object as a whole the same one;
// a call that fails or times out reads as "no value". Character
// offsets (Unicode scalars in AT-SPI) are converted to UTF-16 units; an
// element reads its text once and answers from that copy afterwards.
//
// Thread safety: main queue only. libatspi's connection is served by the
// default GLib main context, which Qt's event loop iterates on Linux.

#include "platform/AccessibilityReader.h"

#include <chrono>

typedef struct _AtspiAccessible AtspiAccessible;
struct DBusConnection;

namespace wordlark {

class AtspiAccessibilityReader final : public AccessibilityReader {
public:
    explicit AtspiAccessibilityReader(int timeoutMilliseconds = 500);
    ~AtspiAccessibilityReader() override;
    AtspiAccessibilityReader(const AtspiAccessibilityReader&) = delete;
    AtspiAccessibilityReader& operator=(const AtspiAccessibilityReader&) = delete;

    // False when the accessibility bus could not be reached, or went away.
    bool isAvailable() const { return available_; }

    std::shared_ptr<AccessibleElement> focusedElement() override;

    // The name of the application that owns the focused object.
    std::optional<std::string> focusedApplicationName();
    // Whether the focused object is a terminal.
    bool focusedIsTerminal();

private:
    // False (once, with a log line) when the accessibility bus has gone away.
    bool busStillThere();
    // The focused object (a reference the caller releases), or null.
    AtspiAccessible* findFocused();

    std::chrono::milliseconds timeout_;
    bool available_ = false;
    bool initialized_ = false;
    // libatspi's connection to the accessibility bus (the library owns it).
    DBusConnection* connection_ = nullptr;
    // The last object found focused, reused while it still is (the probe
    // asks for it several times within a moment).
    AtspiAccessible* lastFocused_ = nullptr;
    std::chrono::steady_clock::time_point lastFocusedAt_;
};

}  // namespace wordlark
