#include "app/ui/DisplayLoss.h"

#include "common/Log.h"
#include "dispatch/QuitSignals.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace wordlark {

namespace {

std::atomic<bool> armed{false};
std::thread::id mainThread;
LostDisplayHandler handler;
int status = 0;
QtMessageHandler previousMessageHandler = nullptr;

bool onMainThread() { return std::this_thread::get_id() == mainThread; }

[[noreturn]] void endNow(const std::string& reason, int exitStatus) {
    static bool ending = false;
    if (!ending) {
        ending = true;
        armed = false;
        logLine("ending: ", reason);
        if (handler) handler(reason);
    }
    std::fflush(nullptr);
    _exit(exitStatus);
}

// Whether Qt's own connection to the X server is broken.
bool qtConnectionBroken() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    return connection && xcb_connection_has_error(connection) != 0;
}

// Another thread noticed: the main thread ends the process; this thread
// waits for that without touching anything.
[[noreturn]] void handOverToMainThread() {
    dispatch::QuitSignals::post(displayLostCode);
    for (;;) pause();
}

int onXlibIOError(Display*) {
    if (!armed.load()) return 0;  // the exit handler of the connection decides
    if (onMainThread()) endForLostDisplay("the connection to the X server was lost");
    handOverToMainThread();
}

// Qt says the connection broke just before it calls exit(1): end here,
// while everything still stands.
void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (previousMessageHandler) {
        previousMessageHandler(type, context, message);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(message));
    }
    if (type == QtDebugMsg || type == QtInfoMsg || !armed.load() || !onMainThread()) return;
    if (qtConnectionBroken()) endForLostDisplay("the connection to the X server was lost");
    // The display went away between our check and Qt's own connection: Qt
    // gives up on its platform plugin and would abort next.
    if (type == QtFatalMsg) endForLostDisplay("cannot open the display");
}

void installMessageHandler() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    previousMessageHandler = qInstallMessageHandler(onQtMessage);
}

// Whoever called exit() while armed: the main thread ends the process the
// same way; another thread hands over to it.
void onExit() {
    if (!armed.load()) return;
    if (!onMainThread()) handOverToMainThread();
    if (qtConnectionBroken()) endForLostDisplay("the connection to the X server was lost");
    endNow("a library ended the process", 1);
}

}  // namespace

void guardDisplayWhileStarting() {
    mainThread = std::this_thread::get_id();
    handler = nullptr;
    status = 1;
    installMessageHandler();
    armed = true;
}

void armDisplayLossGuard(LostDisplayHandler onLost, int exitStatus) {
    mainThread = std::this_thread::get_id();
    handler = std::move(onLost);
    status = exitStatus;
    XSetIOErrorHandler(onXlibIOError);
    installMessageHandler();
    static const bool registered = std::atexit(onExit) == 0;
    (void)registered;
    armed = true;
}

void disarmDisplayLossGuard() { armed = false; }

bool displayReachable() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool x11 = platform && *platform ? std::strncmp(platform, "xcb", 3) == 0 : !(wayland && *wayland);
    if (!x11) return true;
    Display* display = XOpenDisplay(nullptr);
    if (display) XCloseDisplay(display);
    return display != nullptr;
}

void endForLostDisplay(const std::string& reason) { endNow("display gone, " + reason, status); }

}  // namespace wordlark
