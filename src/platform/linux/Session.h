#pragma once
// What kind of desktop session Wordlark runs in, and the backends it uses
// there for keys, keystrokes, the clipboard and windows. Decided once, at
// start-up, here and nowhere else; main() builds what the choice names and
// logs it in one line.
//
//   X11                  XInput2 key listener, XTest keystrokes (which
//                        answer for themselves whether the server offers
//                        XTest), Qt clipboard, X11 windows.
//   Wayland (wlroots)    evdev keyboards when readable, else the
//                        compositor's key binding calling the control
//                        interface; the virtual-keyboard protocol (wtype)
//                        for the paste keys, else /dev/uinput; the
//                        data-control protocol (wl-copy/wl-paste) for the
//                        clipboard, readable and restorable without focus.
//   Wayland (GNOME)      keys as above; where mutter offers its remote
//                        desktop interface on the session bus, one remote
//                        desktop session for the whole run posts the paste
//                        keys and owns the clipboard (no privileges, no
//                        window, no focus needed); else as below.
//   Wayland (KDE, other)
//                        keys as above; /dev/uinput for the paste keys; the
//                        compositor's clipboard through Qt.
//   Wayland shortcuts    the file window's shortcut through the evdev
//                        keyboards where they are the key source; else
//                        none fires (the settings say so).
//   Wayland windows      through XWayland where it runs (the pill stays on
//                        top and never takes focus), else native Wayland.
// Where nothing can post the paste keys the keystroke backend is "none": the
// text stays on the clipboard and the user is told.
//
// Thread safety: plain functions of their arguments, except
// probeCapabilities() and the factories, which look at the machine.

#include "dispatch/Queue.h"
#include "hotkey/KeySource.h"
#include "platform/DefaultsStore.h"
#include "platform/EventPoster.h"
#include "platform/EventTap.h"
#include "platform/ShortcutRegistry.h"
#include "platform/linux/PostedKeys.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace wordlark {

enum class DisplayServer { none, x11, waylandWithXwayland, waylandOnly };
enum class CompositorFamily { none, wlroots, gnome, kde, other };

struct SessionInfo {
    DisplayServer server = DisplayServer::none;
    CompositorFamily family = CompositorFamily::none;  // none outside Wayland
    bool operator==(const SessionInfo&) const = default;

    bool isWayland() const {
        return server == DisplayServer::waylandWithXwayland || server == DisplayServer::waylandOnly;
    }
};

// Reads one environment variable; nullopt when unset or empty.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;
// The process environment.
std::optional<std::string> processEnvironment(const char* name);

// The session from WAYLAND_DISPLAY, DISPLAY, XDG_SESSION_TYPE,
// XDG_CURRENT_DESKTOP and the compositors' own variables (SWAYSOCK,
// HYPRLAND_INSTANCE_SIGNATURE).
SessionInfo detectSession(const EnvironmentLookup& env = processEnvironment);

// What the machine offers, looked at once.
struct SessionCapabilities {
    bool keyboardsReadable = false;  // an evdev keyboard under /dev/input opens
    bool uinputWritable = false;     // /dev/uinput opens for writing
    bool wtype = false;              // the wtype program is installed
    bool wlClipboard = false;        // wl-copy and wl-paste are installed
    // org.gnome.Mutter.RemoteDesktop has an owner on the session bus.
    bool mutterRemoteDesktop = false;
};
SessionCapabilities probeCapabilities(const SessionInfo& session);

enum class KeystrokeBackend { xtest, virtualKeyboard, uinput, remoteDesktop, none };
enum class ClipboardBackend { qt, dataControl, remoteDesktop };
enum class WindowBackend { x11, xwayland, wayland };

struct SessionBackends {
    KeySource keys = KeySource::controlInterface;
    KeystrokeBackend keystrokes = KeystrokeBackend::none;
    ClipboardBackend clipboard = ClipboardBackend::qt;
    WindowBackend windows = WindowBackend::x11;
    bool operator==(const SessionBackends&) const = default;
};

SessionBackends chooseBackends(const SessionInfo& session, const SessionCapabilities& capabilities);

std::string_view name(DisplayServer server);
std::string_view name(CompositorFamily family);
std::string_view name(KeySource source);
std::string_view name(KeystrokeBackend backend);
std::string_view name(ClipboardBackend backend);
std::string_view name(WindowBackend backend);

// The one start-up line: "session: Wayland with XWayland (wlroots); keys: …;
// keystrokes: …; clipboard: …; windows: …".
std::string describeSession(const SessionInfo& session, const SessionBackends& backends);

// The key listener for `source`; null for the control interface (no
// listener of its own). `postedKeys`: what the XTest poster announces.
std::unique_ptr<EventTap> makeKeyListener(KeySource source, std::shared_ptr<PostedKeys> postedKeys);

// The keystroke poster for `backend`. `isTerminalFocused` picks the
// terminal's paste keys. The remote desktop session is not made here (it is
// the clipboard too, and lives on the Qt side): main() builds it, and this
// answers the refusing poster for it.
std::unique_ptr<EventPoster> makeKeystrokePoster(KeystrokeBackend backend, std::function<bool()> isTerminalFocused,
                                                 std::shared_ptr<PostedKeys> postedKeys);

// The global shortcuts (the file window's) for `keys`: X11 grabs in an X11
// session; the keyboards under /dev/input where those are the key source;
// else none that fires (the settings say so), the stored keys kept.
std::unique_ptr<ShortcutRegistry> makeShortcutRegistry(KeySource keys, DefaultsStore& store,
                                                       dispatch::Queue& mainQueue);

// A poster for sessions where nothing can post keys: no access, every
// keystroke refused.
class UnavailableEventPoster final : public EventPoster {
public:
    bool hasPostAccess() override { return false; }
    bool requestPostAccess() override { return false; }
    bool postKeyStroke(std::uint16_t, std::uint64_t) override { return false; }
    bool isCapsLockOn() override { return false; }
};

}  // namespace wordlark
