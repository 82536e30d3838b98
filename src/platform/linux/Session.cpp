#include "platform/linux/Session.h"

#include "platform/linux/ChildProcess.h"
#include "platform/linux/EvdevEventTap.h"
#include "platform/linux/EvdevShortcutRegistry.h"
#include "platform/linux/UinputEventPoster.h"
#include "platform/linux/WtypeEventPoster.h"
#include "platform/linux/X11EventTap.h"
#include "platform/linux/X11ShortcutRegistry.h"
#include "platform/linux/XTestEventPoster.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

namespace wordlark {

namespace {

std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

CompositorFamily familyOf(const EnvironmentLookup& env) {
    if (env("SWAYSOCK") || env("HYPRLAND_INSTANCE_SIGNATURE")) return CompositorFamily::wlroots;
    // XDG_CURRENT_DESKTOP is a colon-separated list, most specific first.
    if (auto desktops = env("XDG_CURRENT_DESKTOP")) {
        std::stringstream list(lowercase(*desktops));
        for (std::string entry; std::getline(list, entry, ':');) {
            if (entry == "gnome" || entry == "ubuntu" || entry == "unity") return CompositorFamily::gnome;
            if (entry == "kde") return CompositorFamily::kde;
            if (entry == "sway" || entry == "hyprland" || entry == "river" || entry == "wayfire" ||
                entry == "labwc" || entry == "dwl" || entry == "qtile") {
                return CompositorFamily::wlroots;
            }
        }
    }
    return CompositorFamily::other;
}

// Whether `busName` has an owner on the session bus (a short-lived
// connection of its own; false without a bus).
bool sessionBusNameHasOwner(const char* busName) {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) return false;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int owned = 0;
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", &error, &reply, "s", busName) >= 0) {
        if (sd_bus_message_read(reply, "b", &owned) < 0) owned = 0;
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return owned != 0;
}

}  // namespace

std::optional<std::string> processEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

SessionInfo detectSession(const EnvironmentLookup& env) {
    const bool hasX = env("DISPLAY").has_value();
    const auto sessionType = env("XDG_SESSION_TYPE");
    const bool wayland = env("WAYLAND_DISPLAY") || (sessionType && lowercase(*sessionType) == "wayland");
    if (wayland) {
        return {hasX ? DisplayServer::waylandWithXwayland : DisplayServer::waylandOnly, familyOf(env)};
    }
    return {hasX ? DisplayServer::x11 : DisplayServer::none, CompositorFamily::none};
}

SessionCapabilities probeCapabilities(const SessionInfo& session) {
    SessionCapabilities capabilities;
    capabilities.keyboardsReadable = EvdevEventTap().hasListenAccess();
    capabilities.uinputWritable = UinputEventPoster::canOpenForWriting("/dev/uinput");
    if (session.isWayland()) {
        capabilities.wtype = findProgram("wtype").has_value();
        capabilities.wlClipboard = findProgram("wl-copy").has_value() && findProgram("wl-paste").has_value();
    }
    if (session.isWayland() && session.family == CompositorFamily::gnome) {
        capabilities.mutterRemoteDesktop = sessionBusNameHasOwner("org.gnome.Mutter.RemoteDesktop");
    }
    return capabilities;
}

SessionBackends chooseBackends(const SessionInfo& session, const SessionCapabilities& capabilities) {
    SessionBackends backends;
    const bool wlroots = session.family == CompositorFamily::wlroots;
    switch (session.server) {
    case DisplayServer::x11:
        backends.keys = KeySource::x11;
        backends.keystrokes = KeystrokeBackend::xtest;
        backends.windows = WindowBackend::x11;
        return backends;
    case DisplayServer::waylandWithXwayland:
    case DisplayServer::waylandOnly:
        backends.keys = capabilities.keyboardsReadable ? KeySource::evdev : KeySource::controlInterface;
        // XTest through XWayland would reach X windows only: never used here.
        if (session.family == CompositorFamily::gnome && capabilities.mutterRemoteDesktop) {
            // Mutter's remote desktop session does both, without privileges.
            backends.keystrokes = KeystrokeBackend::remoteDesktop;
            backends.clipboard = ClipboardBackend::remoteDesktop;
            backends.windows =
                session.server == DisplayServer::waylandWithXwayland ? WindowBackend::xwayland : WindowBackend::wayland;
            return backends;
        }
        if (wlroots && capabilities.wtype) backends.keystrokes = KeystrokeBackend::virtualKeyboard;
        else if (capabilities.uinputWritable) backends.keystrokes = KeystrokeBackend::uinput;
        else backends.keystrokes = KeystrokeBackend::none;
        backends.clipboard = wlroots && capabilities.wlClipboard ? ClipboardBackend::dataControl : ClipboardBackend::qt;
        backends.windows =
            session.server == DisplayServer::waylandWithXwayland ? WindowBackend::xwayland : WindowBackend::wayland;
        return backends;
    case DisplayServer::none: break;
    }
    // The console: the kernel's devices or nothing.
    backends.keys = capabilities.keyboardsReadable ? KeySource::evdev : KeySource::controlInterface;
    backends.keystrokes = capabilities.uinputWritable ? KeystrokeBackend::uinput : KeystrokeBackend::none;
    return backends;
}

std::string_view name(DisplayServer server) {
    switch (server) {
    case DisplayServer::none: return "no display";
    case DisplayServer::x11: return "X11";
    case DisplayServer::waylandWithXwayland: return "Wayland with XWayland";
    case DisplayServer::waylandOnly: return "Wayland without XWayland";
    }
    return "?";
}

std::string_view name(CompositorFamily family) {
    switch (family) {
    case CompositorFamily::none: return "";
    case CompositorFamily::wlroots: return "wlroots";
    case CompositorFamily::gnome: return "GNOME";
    case CompositorFamily::kde: return "KDE";
    case CompositorFamily::other: return "other compositor";
    }
    return "?";
}

std::string_view name(KeySource source) {
    switch (source) {
    case KeySource::x11: return "XInput2";
    case KeySource::evdev: return "evdev keyboards";
    case KeySource::controlInterface: return "compositor key binding (wordlarkctl dictation)";
    }
    return "?";
}

std::string_view name(KeystrokeBackend backend) {
    switch (backend) {
    case KeystrokeBackend::xtest: return "XTest";
    case KeystrokeBackend::virtualKeyboard: return "virtual keyboard (wtype)";
    case KeystrokeBackend::uinput: return "uinput";
    case KeystrokeBackend::remoteDesktop: return "GNOME remote desktop session (org.gnome.Mutter.RemoteDesktop)";
    case KeystrokeBackend::none: return "none (text stays on the clipboard)";
    }
    return "?";
}

std::string_view name(ClipboardBackend backend) {
    switch (backend) {
    case ClipboardBackend::qt: return "Qt";
    case ClipboardBackend::dataControl: return "data control (wl-copy/wl-paste)";
    case ClipboardBackend::remoteDesktop: return "GNOME remote desktop session";
    }
    return "?";
}

std::string_view name(WindowBackend backend) {
    switch (backend) {
    case WindowBackend::x11: return "X11";
    case WindowBackend::xwayland: return "XWayland";
    case WindowBackend::wayland: return "Wayland";
    }
    return "?";
}

std::string describeSession(const SessionInfo& session, const SessionBackends& backends) {
    std::string line = "session: " + std::string(name(session.server));
    if (session.family != CompositorFamily::none) line += " (" + std::string(name(session.family)) + ")";
    line += "; keys: " + std::string(name(backends.keys));
    line += "; keystrokes: " + std::string(name(backends.keystrokes));
    line += "; clipboard: " + std::string(name(backends.clipboard));
    line += "; windows: " + std::string(name(backends.windows));
    return line;
}

std::unique_ptr<EventTap> makeKeyListener(KeySource source, std::shared_ptr<PostedKeys> postedKeys) {
    switch (source) {
    case KeySource::x11: return std::make_unique<X11EventTap>(std::string{}, std::move(postedKeys));
    case KeySource::evdev: return std::make_unique<EvdevEventTap>();
    case KeySource::controlInterface: return nullptr;
    }
    return nullptr;
}

std::unique_ptr<ShortcutRegistry> makeShortcutRegistry(KeySource keys, DefaultsStore& store,
                                                       dispatch::Queue& mainQueue) {
    switch (keys) {
    case KeySource::x11: return std::make_unique<X11ShortcutRegistry>(store, mainQueue);
    case KeySource::evdev: return std::make_unique<EvdevShortcutRegistry>(store, mainQueue);
    case KeySource::controlInterface: break;
    }
    return std::make_unique<UnavailableShortcutRegistry>(store);
}

std::unique_ptr<EventPoster> makeKeystrokePoster(KeystrokeBackend backend, std::function<bool()> isTerminalFocused,
                                                 std::shared_ptr<PostedKeys> postedKeys) {
    switch (backend) {
    case KeystrokeBackend::xtest:
        return std::make_unique<XTestEventPoster>(std::move(isTerminalFocused), nullptr, std::move(postedKeys));
    case KeystrokeBackend::virtualKeyboard: return std::make_unique<WtypeEventPoster>(std::move(isTerminalFocused));
    case KeystrokeBackend::uinput: return std::make_unique<UinputEventPoster>(std::move(isTerminalFocused));
    case KeystrokeBackend::remoteDesktop:
    case KeystrokeBackend::none: break;
    }
    return std::make_unique<UnavailableEventPoster>();
}

}  // namespace wordlark
