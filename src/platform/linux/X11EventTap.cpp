#include "platform/linux/X11EventTap.h"

#include "platform/linux/KeyTranslation.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
// For XESetError and xError only; it also defines min() and max() macros.
#include <X11/Xlibint.h>
#undef min
#undef max

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace wordlark {

using keys_linux::MacKey;
using keys_linux::ModifierTracker;

namespace {

void initXlibThreads() {
    static std::once_flag once;
    std::call_once(once, [] { XInitThreads(); });
}

// The last X error seen on this thread by one of our connections. Errors of
// our connections are kept away from the process-wide Xlib error handler
// (whose default ends the process).
thread_local int lastXError = 0;

int swallowXError(Display*, xError* error, XExtCodes*, int* returnCode) {
    lastXError = error->errorCode;
    *returnCode = 0;
    return 1;  // handled: do not call the global handler
}

}  // namespace

struct X11EventTap::Listener {
    Display* display = nullptr;
    int xiOpcode = 0;
    int xkbEventBase = -1;
    int wakeFd = -1;
    bool connectionLost = false;

    std::array<std::optional<MacKey>, 256> keyByKeycode{};
    // Keys that are down, as they were translated when they went down (the
    // mapping may change while a key is held).
    std::array<std::optional<MacKey>, 256> heldAs{};
    ModifierTracker tracker;

    Callback callback;
    std::atomic<std::uint64_t>* publishedFlags = nullptr;
    std::shared_ptr<PostedKeys> postedKeys;
    // Slave devices through which XTest injects events.
    std::vector<int> xtestDevices;

    ~Listener() {
        if (display) XCloseDisplay(display);
        if (wakeFd >= 0) close(wakeFd);
    }

    void rebuildKeyTable() {
        int minKeycode = 0, maxKeycode = 0;
        XDisplayKeycodes(display, &minKeycode, &maxKeycode);
        keyByKeycode.fill(std::nullopt);
        for (int keycode = std::max(minKeycode, 0); keycode <= std::min(maxKeycode, 255); ++keycode) {
            KeySym keysym = XkbKeycodeToKeysym(display, static_cast<KeyCode>(keycode), 0, 0);
            keyByKeycode[keycode] = keys_linux::tapKeyFromKeysym(keysym);
        }
    }

    void emit(const KeyEvent& event) {
        publishedFlags->store(tracker.flags(), std::memory_order_relaxed);
        callback(event);
    }

    // Whether an event from `sourceId` may be one we posted: it comes from
    // an XTest device, or the server does not say where it came from.
    bool maybePostedByUs(int sourceId) const {
        return sourceId == 0 || std::find(xtestDevices.begin(), xtestDevices.end(), sourceId) != xtestDevices.end();
    }

    void findXTestDevices() {
        xtestDevices.clear();
        int count = 0;
        XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
        for (int i = 0; devices && i < count; ++i) {
            if (devices[i].name && std::string_view(devices[i].name).find("XTEST") != std::string_view::npos) {
                xtestDevices.push_back(devices[i].deviceid);
            }
        }
        if (devices) XIFreeDeviceInfo(devices);
    }

    void rawKey(int keycode, bool pressed, int sourceId) {
        if (keycode < 0 || keycode > 255) return;
        if (postedKeys && maybePostedByUs(sourceId) &&
            postedKeys->takeIfAnnounced(keycode, pressed, PostedKeys::steadyNow())) {
            return;
        }
        auto& held = heldAs[keycode];
        if (pressed) {
            if (held) {
                if (auto event = tracker.keyRepeat(*held)) emit(*event);
                return;
            }
            auto key = keyByKeycode[keycode];
            if (!key) return;
            held = key;
            emit(tracker.keyDown(*key));
        } else if (held) {
            MacKey key = *held;
            held.reset();
            emit(tracker.keyUp(key));
        }
    }

    void capsLock(bool locked) {
        if (auto event = tracker.setCapsLock(locked)) emit(*event);
    }

    void handle(XEvent& event) {
        if (event.type == GenericEvent && event.xcookie.extension == xiOpcode) {
            if (!XGetEventData(display, &event.xcookie)) return;
            const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
            if (event.xcookie.evtype == XI_RawKeyPress) rawKey(raw->detail, true, raw->sourceid);
            else if (event.xcookie.evtype == XI_RawKeyRelease) rawKey(raw->detail, false, raw->sourceid);
            XFreeEventData(display, &event.xcookie);
        } else if (xkbEventBase >= 0 && event.type == xkbEventBase) {
            const auto* xkb = reinterpret_cast<const XkbEvent*>(&event);
            if (xkb->any.xkb_type == XkbStateNotify) capsLock((xkb->state.locked_mods & LockMask) != 0);
        } else if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            if (event.xmapping.request == MappingKeyboard) rebuildKeyTable();
        }
    }

    // Serves the connection until woken through wakeFd or the connection is lost.
    void run() {
        const int xfd = ConnectionNumber(display);
        for (;;) {
            while (!connectionLost && XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                handle(event);
            }
            if (connectionLost) return;
            pollfd fds[2] = {{xfd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents != 0) return;
            if ((fds[0].revents & POLLNVAL) != 0) return;
            // POLLIN, or POLLHUP/POLLERR that XPending turns into connectionLost.
        }
    }
};

namespace {

void connectionLost(Display*, void* listener) { static_cast<X11EventTap::Listener*>(listener)->connectionLost = true; }

// A connection that receives raw key events, or none when the display does
// not open, lacks XInput 2.1 or refuses the selection.
std::unique_ptr<X11EventTap::Listener> openListener(const std::string& displayName) {
    initXlibThreads();
    auto listener = std::make_unique<X11EventTap::Listener>();
    listener->display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    Display* display = listener->display;
    if (!display) return nullptr;
    // A lost server ends the process through Xlib's default I/O error
    // handler (as it ends the Qt session); should a returning handler be
    // installed, our thread's loop ends instead of spinning.
    XSetIOErrorExitHandler(display, connectionLost, listener.get());
    XExtCodes* codes = XAddExtension(display);
    if (!codes) return nullptr;
    XESetError(display, codes->extension, swallowXError);

    int event = 0, error = 0;
    if (!XQueryExtension(display, "XInputExtension", &listener->xiOpcode, &event, &error)) return nullptr;
    int major = 2, minor = 2;
    if (XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) {
        return nullptr;
    }
    unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(mask, XI_RawKeyPress);
    XISetMask(mask, XI_RawKeyRelease);
    XIEventMask eventMask{XIAllMasterDevices, static_cast<int>(sizeof mask), mask};
    lastXError = 0;
    XISelectEvents(display, DefaultRootWindow(display), &eventMask, 1);
    XSync(display, False);
    if (lastXError != 0 || listener->connectionLost) return nullptr;
    return listener;
}

}  // namespace

X11EventTap::X11EventTap(std::string displayName, std::shared_ptr<PostedKeys> postedKeys)
    : displayName_(std::move(displayName)), postedKeys_(std::move(postedKeys)) {}

X11EventTap::~X11EventTap() { stop(); }

bool X11EventTap::hasListenAccess() { return openListener(displayName_) != nullptr; }

bool X11EventTap::start(Callback callback) {
    if (thread_.joinable()) return true;
    auto listener = openListener(displayName_);
    if (!listener) return false;
    Display* display = listener->display;

    int opcode = 0, errorBase = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (XkbQueryExtension(display, &opcode, &listener->xkbEventBase, &errorBase, &major, &minor)) {
        XkbSelectEventDetails(display, XkbUseCoreKbd, XkbStateNotify, XkbModifierLockMask, XkbModifierLockMask);
        XkbStateRec state;
        if (XkbGetState(display, XkbUseCoreKbd, &state) == Success) {
            listener->tracker.setCapsLock((state.locked_mods & LockMask) != 0);
        }
    } else {
        listener->xkbEventBase = -1;
    }
    listener->rebuildKeyTable();
    listener->findXTestDevices();
    listener->postedKeys = postedKeys_;
    XSync(display, False);
    if (listener->connectionLost) return false;

    listener->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (listener->wakeFd < 0) return false;
    listener->callback = std::move(callback);
    listener->publishedFlags = &flags_;
    flags_.store(listener->tracker.flags());
    listener_ = std::move(listener);
    thread_ = std::thread([listener = listener_.get()] { listener->run(); });
    return true;
}

void X11EventTap::stop() {
    if (thread_.joinable()) {
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = write(listener_->wakeFd, &one, sizeof one);
        thread_.join();
    }
    listener_.reset();
    flags_.store(0);
}

}  // namespace wordlark
