#pragma once
// Posts keystrokes through the XTest extension of the X server (X11
// sessions). Post access = the display opens and offers XTest.
//
// The paste chord (key 9 with the Command flag) becomes Ctrl+V, or
// Ctrl+Shift+V while `isTerminalFocused` answers true. Every key event is
// announced to `postedKeys` (when given) just before it is posted, so that
// our key listener leaves it out.
//
// Thread safety: main queue only (one X connection of its own).

#include "platform/EventPoster.h"
#include "platform/linux/PostedKeys.h"

#include <functional>
#include <memory>

typedef struct _XDisplay Display;

namespace wordlark {

using TerminalFocusCheck = std::function<bool()>;

class XTestEventPoster final : public EventPoster {
public:
    // Opens `displayName` (nullptr: $DISPLAY).
    explicit XTestEventPoster(TerminalFocusCheck isTerminalFocused, const char* displayName = nullptr,
                              std::shared_ptr<PostedKeys> postedKeys = nullptr);
    ~XTestEventPoster() override;
    XTestEventPoster(const XTestEventPoster&) = delete;
    XTestEventPoster& operator=(const XTestEventPoster&) = delete;

    bool hasPostAccess() override { return hasXTest_; }
    bool requestPostAccess() override { return hasXTest_; }
    bool postKeyStroke(std::uint16_t keyCode, std::uint64_t flags) override;
    bool isCapsLockOn() override;

private:
    TerminalFocusCheck isTerminalFocused_;
    std::shared_ptr<PostedKeys> postedKeys_;
    Display* display_ = nullptr;
    bool hasXTest_ = false;
};

}  // namespace wordlark
