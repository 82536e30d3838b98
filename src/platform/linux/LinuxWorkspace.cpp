#include "platform/linux/LinuxWorkspace.h"

#include "common/Log.h"
#include "platform/linux/AtspiAccessibilityReader.h"
#include "platform/linux/Terminals.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace wordlark {

namespace {

struct PaneSection {
    const char* url;
    const char* anchor;
};
constexpr PaneSection kPaneSections[] = {
    {privacyPanes::microphone, "microphone"},
    {privacyPanes::inputMonitoring, "input-monitoring"},
    {privacyPanes::accessibility, "accessibility"},
    {helpPages::keyBindings, "key-bindings"},
};

// A file path as the path of a file:// address.
std::string fileURL(const std::filesystem::path& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : path.string()) {
        bool plain = std::isalnum(c) || std::strchr("/-._~", c);
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Starts `argv` in its own session and reaps it in the background. False
// when it could not be started (no such program, say).
bool spawnDetached(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The program gets the default SIGPIPE action back: this process ignores
    // SIGPIPE, and an ignored signal would stay ignored across exec.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    int status = posix_spawnp(&pid, argv[0], nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (status != 0) {
        logLine("could not start ", arguments[0], " (", std::strerror(status), ")");
        return false;
    }
    std::thread([pid] {
        int ignored = 0;
        while (waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

}  // namespace

LinuxWorkspace::LinuxWorkspace(AtspiAccessibilityReader* accessibility, std::filesystem::path helpPage,
                               const char* displayName)
    : accessibility_(accessibility), helpPage_(std::move(helpPage)) {
    if (!displayName && !std::getenv("DISPLAY")) return;
    int screenNumber = 0;
    connection_ = xcb_connect(displayName, &screenNumber);
    if (xcb_connection_has_error(connection_)) {
        xcb_disconnect(connection_);
        connection_ = nullptr;
        return;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    if (screens.rem) root_ = screens.data->root;
    const char* name = "_NET_ACTIVE_WINDOW";
    auto cookie = xcb_intern_atom(connection_, 1, static_cast<uint16_t>(std::strlen(name)), name);
    if (auto* reply = xcb_intern_atom_reply(connection_, cookie, nullptr)) {
        activeWindowAtom_ = reply->atom;
        std::free(reply);
    }
}

LinuxWorkspace::~LinuxWorkspace() {
    if (connection_) xcb_disconnect(connection_);
}

std::optional<std::string> LinuxWorkspace::activeWindowClass() {
    if (!connection_ || !root_ || !activeWindowAtom_) return std::nullopt;
    auto activeCookie = xcb_get_property(connection_, 0, root_, activeWindowAtom_, XCB_ATOM_WINDOW, 0, 1);
    auto* active = xcb_get_property_reply(connection_, activeCookie, nullptr);
    if (!active) return std::nullopt;
    xcb_window_t window = 0;
    if (active->type == XCB_ATOM_WINDOW && xcb_get_property_value_length(active) >= 4) {
        window = *static_cast<xcb_window_t*>(xcb_get_property_value(active));
    }
    std::free(active);
    if (!window) return std::nullopt;

    auto classCookie = xcb_get_property(connection_, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
    auto* wmClass = xcb_get_property_reply(connection_, classCookie, nullptr);  // null for a window now gone
    if (!wmClass) return std::nullopt;
    // "instance\0class\0": the class names the application.
    std::string value(static_cast<const char*>(xcb_get_property_value(wmClass)),
                      static_cast<std::size_t>(std::max(0, xcb_get_property_value_length(wmClass))));
    std::free(wmClass);
    auto split = value.find('\0');
    std::string instance = value.substr(0, split);
    std::string className = split == std::string::npos ? "" : value.substr(split + 1);
    if (auto end = className.find('\0'); end != std::string::npos) className.resize(end);
    if (!className.empty()) return className;
    if (!instance.empty()) return instance;
    return std::nullopt;
}

std::optional<std::string> LinuxWorkspace::frontmostBundleIdentifier() {
    if (accessibility_) {
        if (auto name = accessibility_->focusedApplicationName()) return name;
    }
    return activeWindowClass();
}

bool LinuxWorkspace::frontmostIsTerminal() {
    if (accessibility_) {
        if (accessibility_->focusedIsTerminal()) return true;
        if (auto name = accessibility_->focusedApplicationName(); name && isKnownTerminal(*name)) return true;
    }
    auto windowClass = activeWindowClass();
    return windowClass && isKnownTerminal(*windowClass);
}

std::string LinuxWorkspace::resolvedURL(const std::string& url) const {
    for (const auto& pane : kPaneSections) {
        if (url == pane.url) return fileURL(std::filesystem::absolute(helpPage_)) + "#" + pane.anchor;
    }
    return url;
}

bool LinuxWorkspace::openURL(const std::string& url) {
    std::string target = resolvedURL(url);
    // An address starting with "-" would read as an option to xdg-open.
    if (target.empty() || target.front() == '-') return false;
    return spawnDetached({"xdg-open", target});
}

}  // namespace wordlark
