#include "platform/linux/Session.h"
#include "platform/linux/WlClipboardPasteboard.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace wordlark {
namespace {

using Env = std::map<std::string, std::string>;

EnvironmentLookup lookupIn(const Env& env) {
    return [&env](const char* name) -> std::optional<std::string> {
        auto it = env.find(name);
        if (it == env.end() || it->second.empty()) return std::nullopt;
        return it->second;
    };
}

TEST(Session, IsToldFromTheEnvironment) {
    struct Case {
        const char* name;
        Env env;
        SessionInfo expected;
    };
    const Case cases[] = {
        {"nothing: the console", {}, {DisplayServer::none, CompositorFamily::none}},
        {"an empty DISPLAY is none", {{"DISPLAY", ""}}, {DisplayServer::none, CompositorFamily::none}},
        {"X11", {{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}, {"XDG_CURRENT_DESKTOP", "GNOME"}},
         {DisplayServer::x11, CompositorFamily::none}},
        {"Sway with XWayland", {{"WAYLAND_DISPLAY", "wayland-1"}, {"DISPLAY", ":0"}, {"SWAYSOCK", "/run/s.sock"}},
         {DisplayServer::waylandWithXwayland, CompositorFamily::wlroots}},
        {"Hyprland by its signature", {{"WAYLAND_DISPLAY", "wayland-1"}, {"HYPRLAND_INSTANCE_SIGNATURE", "abc"}},
         {DisplayServer::waylandOnly, CompositorFamily::wlroots}},
        {"river by the desktop name", {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "river"}},
         {DisplayServer::waylandOnly, CompositorFamily::wlroots}},
        {"GNOME, listed second, any case", {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}},
         {DisplayServer::waylandOnly, CompositorFamily::gnome}},
        {"KDE from the session type alone",
         {{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":1"}, {"XDG_CURRENT_DESKTOP", "KDE"}},
         {DisplayServer::waylandWithXwayland, CompositorFamily::kde}},
        {"an unknown compositor", {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "Weston"}},
         {DisplayServer::waylandOnly, CompositorFamily::other}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detectSession(lookupIn(c.env)), c.expected) << c.name;
    }
}

TEST(Session, ChoosesBackendsThatReachEveryWindow) {
    const SessionInfo x11{DisplayServer::x11, CompositorFamily::none};
    const SessionInfo sway{DisplayServer::waylandWithXwayland, CompositorFamily::wlroots};
    const SessionInfo swayOnly{DisplayServer::waylandOnly, CompositorFamily::wlroots};
    const SessionInfo gnome{DisplayServer::waylandWithXwayland, CompositorFamily::gnome};
    const SessionInfo kde{DisplayServer::waylandOnly, CompositorFamily::kde};
    const SessionInfo console{DisplayServer::none, CompositorFamily::none};
    SessionCapabilities everything{true, true, true, true, false};
    SessionCapabilities nothing{};
    SessionCapabilities wlTools{.wtype = true, .wlClipboard = true};
    SessionCapabilities uinputOnly{.uinputWritable = true};
    SessionCapabilities mutter{.mutterRemoteDesktop = true};
    SessionCapabilities everythingAndMutter = everything;
    everythingAndMutter.mutterRemoteDesktop = true;

    using K = KeySource;
    using P = KeystrokeBackend;
    using C = ClipboardBackend;
    using W = WindowBackend;
    struct Case {
        const char* name;
        SessionInfo session;
        SessionCapabilities capabilities;
        SessionBackends expected;
    };
    const Case cases[] = {
        {"X11", x11, everything, {K::x11, P::xtest, C::qt, W::x11}},
        {"X11 needs nothing probed", x11, nothing, {K::x11, P::xtest, C::qt, W::x11}},
        {"Sway with its tools, keyboards unreadable", sway, wlTools,
         {K::controlInterface, P::virtualKeyboard, C::dataControl, W::xwayland}},
        {"Sway with everything prefers the virtual keyboard", sway, everything,
         {K::evdev, P::virtualKeyboard, C::dataControl, W::xwayland}},
        {"Sway without wtype falls back to uinput", swayOnly, uinputOnly, {K::controlInterface, P::uinput, C::qt, W::wayland}},
        {"GNOME never uses wtype or XTest", gnome, everything, {K::evdev, P::uinput, C::qt, W::xwayland}},
        {"GNOME with mutter's remote desktop: keys and clipboard through it", gnome, mutter,
         {K::controlInterface, P::remoteDesktop, C::remoteDesktop, W::xwayland}},
        {"GNOME prefers mutter's session to uinput", gnome, everythingAndMutter,
         {K::evdev, P::remoteDesktop, C::remoteDesktop, W::xwayland}},
        {"mutter's interface counts only under GNOME", kde, mutter, {K::controlInterface, P::none, C::qt, W::wayland}},
        {"KDE with nothing: the text stays on the clipboard", kde, nothing,
         {K::controlInterface, P::none, C::qt, W::wayland}},
        {"console with readable keyboards", console, SessionCapabilities{.keyboardsReadable = true},
         {K::evdev, P::none, C::qt, W::x11}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chooseBackends(c.session, c.capabilities), c.expected) << c.name;
    }
}

TEST(Session, IsDescribedInOneLine) {
    EXPECT_EQ(describeSession({DisplayServer::waylandWithXwayland, CompositorFamily::wlroots},
                              {KeySource::controlInterface, KeystrokeBackend::virtualKeyboard,
                               ClipboardBackend::dataControl, WindowBackend::xwayland}),
              "session: Wayland with XWayland (wlroots); keys: compositor key binding (wordlarkctl dictation); "
              "keystrokes: virtual keyboard (wtype); clipboard: data control (wl-copy/wl-paste); windows: XWayland");
    EXPECT_EQ(describeSession({DisplayServer::x11, CompositorFamily::none},
                              {KeySource::x11, KeystrokeBackend::xtest, ClipboardBackend::qt, WindowBackend::x11}),
              "session: X11; keys: XInput2; keystrokes: XTest; clipboard: Qt; windows: X11");
}

TEST(Session, NoPosterRefusesEveryKeystroke) {
    auto poster = makeKeystrokePoster(KeystrokeBackend::none, nullptr, nullptr);
    EXPECT_FALSE(poster->hasPostAccess());
    EXPECT_FALSE(poster->requestPostAccess());
    EXPECT_FALSE(poster->postKeyStroke(kVirtualKeyV, kEventFlagCommand));
}

TEST(WlClipboard, RestoresTextAsTextAndOtherwiseTheOwnersFirstFormat) {
    struct Case {
        const char* name;
        std::vector<std::string> offered;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"a browser's HTML with its text", {"text/html", "text/plain;charset=utf-8", "text/plain"},
         "text/plain;charset=utf-8"},
        {"XWayland's names for text", {"TARGETS", "TIMESTAMP", "UTF8_STRING", "STRING"}, "UTF8_STRING"},
        {"an image with a file list", {"image/png", "text/uri-list"}, "image/png"},
        {"only the X selection's own targets", {"TARGETS", "TIMESTAMP", "MULTIPLE"}, std::nullopt},
        {"an old text name alone", {"TARGETS", "STRING"}, "STRING"},
        {"nothing copied", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WlClipboardPasteboard::preferredType(c.offered), c.expected) << c.name;
    }
}

// The paste watch hangs on two lines of wl-copy's protocol trace: the
// compositor handing out our offer, and a data request to our source.
TEST(WlClipboard, ReadsTheHelpersProtocolTrace) {
    using Event = WlClipboardPasteboard::TraceEvent;
    struct Case {
        const char* line;
        Event expected;
    };
    const Case cases[] = {
        {R"([2158126.461] zwlr_data_control_source_v1@11.send("text/plain;charset=utf-8", fd 4))", Event::requested},
        {R"([12.5] {Default Queue} ext_data_control_source_v1#11.send("text/plain", fd 7))", Event::requested},
        {R"([2157634.824] zwlr_data_control_device_v1@3.selection(zwlr_data_control_offer_v1@4278190080))",
         Event::offered},
        // Not an offer: the clipboard emptied, the primary selection, our own requests.
        {"[2157634.788] zwlr_data_control_device_v1@3.selection(nil)", Event::none},
        {"[2157634.793] zwlr_data_control_device_v1@3.primary_selection(zwlr_data_control_offer_v1@7)", Event::none},
        {"[2157634.599]  -> zwlr_data_control_device_v1@3.set_selection(zwlr_data_control_source_v1@11)", Event::none},
        {R"([2157634.501]  -> zwlr_data_control_source_v1@11.offer("text/plain"))", Event::none},
        // A request to some other object, and lines that are not trace.
        {R"([1.0] wl_surface@5.send("x"))", Event::none},
        {"", Event::none},
        {"Failed to connect to a Wayland server", Event::none},
    };
    for (const auto& c : cases) EXPECT_EQ(WlClipboardPasteboard::traceEvent(c.line), c.expected) << c.line;
}

}  // namespace
}  // namespace wordlark
