#include "platform/linux/X11KeyboardMap.h"

#include "platform/linux/KeyTranslation.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <memory>

namespace wordlark {

namespace {

// X servers with the evdev keyboard driver (Xorg, Xvfb, Xwayland) number
// keys by the kernel's key code plus 8.
constexpr unsigned kEvdevToXKeycode = 8;

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

}  // namespace

std::optional<bool> isAltGrInActiveLayout(HotkeyOption option, const std::string& displayName) {
    const auto evdevCode = keys_linux::evdevCodeOfModifier(option);
    if (!evdevCode) return false;
    int event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    std::unique_ptr<Display, DisplayCloser> display(
        XkbOpenDisplay(displayName.empty() ? nullptr : displayName.c_str(), &event, &error, &major, &minor, nullptr));
    if (!display) return std::nullopt;
    XkbStateRec state{};
    if (XkbGetState(display.get(), XkbUseCoreKbd, &state) != Success) return std::nullopt;
    const unsigned keycode = *evdevCode + kEvdevToXKeycode;
    if (keycode > 255) return false;
    const KeySym keysym = XkbKeycodeToKeysym(display.get(), static_cast<KeyCode>(keycode), state.group, 0);
    return keysym == XK_ISO_Level3_Shift || keysym == XK_Mode_switch;
}

}  // namespace wordlark
