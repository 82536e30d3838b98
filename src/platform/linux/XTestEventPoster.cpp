#include "platform/linux/XTestEventPoster.h"

#include "platform/linux/Terminals.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <string_view>
#include <vector>

namespace wordlark {

namespace {
// Evdev scan code + 8, the X key code of V on every evdev keyboard: used
// when the current layout has no keysym "v" (a non-Latin layout alone).
constexpr KeyCode kEvdevKeyCodeV = 55;
}  // namespace

XTestEventPoster::XTestEventPoster(TerminalFocusCheck isTerminalFocused, const char* displayName,
                                   std::shared_ptr<PostedKeys> postedKeys)
    : isTerminalFocused_(std::move(isTerminalFocused)),
      postedKeys_(std::move(postedKeys)),
      display_(XOpenDisplay(displayName)) {
    if (!display_) return;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    hasXTest_ = XTestQueryExtension(display_, &eventBase, &errorBase, &major, &minor);
}

XTestEventPoster::~XTestEventPoster() {
    if (display_) XCloseDisplay(display_);
}

bool XTestEventPoster::postKeyStroke(std::uint16_t keyCode, std::uint64_t flags) {
    if (!hasXTest_) return false;
    bool terminal = isTerminalFocused_ && isTerminalFocused_();
    auto chord = keyChordFor(keyCode, flags, terminal);
    if (!chord) return false;

    std::vector<KeyCode> keys;
    auto add = [&](KeySym symbol) {
        KeyCode code = XKeysymToKeycode(display_, symbol);
        if (code != 0) keys.push_back(code);
        return code != 0;
    };
    if (chord->control && !add(XK_Control_L)) return false;
    if (chord->shift && !add(XK_Shift_L)) return false;
    if (chord->alt && !add(XK_Alt_L)) return false;
    KeyCode letter = XKeysymToKeycode(display_, XK_a + (chord->letter - 'a'));
    if (letter == 0 && chord->letter == 'v') letter = kEvdevKeyCodeV;
    if (letter == 0) return false;

    // Modifiers down, the letter down and up, modifiers up in reverse.
    std::vector<std::pair<KeyCode, bool>> events;
    for (KeyCode k : keys) events.emplace_back(k, true);
    events.emplace_back(letter, true);
    events.emplace_back(letter, false);
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) events.emplace_back(*it, false);
    if (postedKeys_) {
        const double now = PostedKeys::steadyNow();
        for (auto [k, down] : events) postedKeys_->announce(k, down, now);
    }
    bool ok = true;
    for (auto [k, down] : events) ok = XTestFakeKeyEvent(display_, k, down ? True : False, CurrentTime) && ok;
    XSync(display_, False);
    return ok;
}

bool XTestEventPoster::isCapsLockOn() {
    if (!display_) return false;
    XkbStateRec state{};
    if (XkbGetState(display_, XkbUseCoreKbd, &state) != Success) return false;
    return (state.locked_mods & LockMask) != 0;
}

}  // namespace wordlark
