#pragma once
// The real `wordlark` in the test desktop, and what a user does around it:
// a microphone fed with a tone, a key held through XTest, the target window
// that receives the text, and the application's log. Header-only, for the
// system test executables and the fault soak, which link Qt Core and X11.
// Include it after any other Qt header: Xlib defines macros (Bool, None…)
// that break them.

#include "support/QtEventWait.h"
#include "support/TempDir.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace wordlark::testing {

inline void runFor(double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    runUntil([&] { return std::chrono::steady_clock::now() >= until; }, seconds + 1);
}

// The desktop pieces a test needs that did not start; empty when all did.
inline std::string missingComponent(std::initializer_list<const char*> needed = {"x11", "pulse", "atspi"}) {
    const char* missing = std::getenv("WORDLARK_DESKTOP_MISSING");
    std::string list = missing ? missing : "x11 pulse atspi (not run inside the test desktop)";
    for (const char* piece : needed) {
        if (list.find(piece) != std::string::npos) return list;
    }
    return "";
}

// Runs a command to its end; its exit code, or -1 when it did not finish.
inline int runCommand(const QString& program, const QStringList& arguments, double seconds = 10) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForFinished(static_cast<int>(seconds * 1000))) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Stops the session's sound server and, after `outage` seconds, starts it
// again as the test desktop did; answers whether it came back.
inline bool restartSoundServer(double outage) {
    runCommand("pulseaudio", {"--kill"});
    if (!runUntil([] { return runCommand("pulseaudio", {"--check"}) != 0; }, 10)) return false;
    runFor(outage);
    const char* session = std::getenv("WORDLARK_DESKTOP_SESSION");
    if (!session) return false;
    runCommand("sh", {QString(session) + "/start-pulse.sh"});
    return runUntil([] { return runCommand("pactl", {"info"}) == 0; }, 10);
}

// The process that owns the accessibility registry on the session's
// accessibility bus, or 0.
inline pid_t accessibilityRegistryProcess() {
    QProcess address;
    address.start("dbus-send", {"--session", "--print-reply=literal", "--dest=org.a11y.Bus", "/org/a11y/bus",
                                "org.a11y.Bus.GetAddress"});
    if (!address.waitForFinished(5000)) return 0;
    const QString bus = QString::fromUtf8(address.readAllStandardOutput()).trimmed();
    QProcess owner;
    owner.start("dbus-send", {"--bus=" + bus, "--print-reply=literal", "--dest=org.freedesktop.DBus",
                              "/org/freedesktop/DBus", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                              "string:org.a11y.atspi.Registry"});
    if (!owner.waitForFinished(5000)) return 0;
    const auto words = QString::fromUtf8(owner.readAllStandardOutput()).split(' ', Qt::SkipEmptyParts);
    return words.isEmpty() ? 0 : static_cast<pid_t>(words.last().toInt());
}

// The process that owns the accessibility bus's launcher name on the session
// bus, or 0. Asking for it starts a launcher where none runs (the session
// bus starts it on demand), as applications asking for the bus do.
inline pid_t accessibilityBusLauncher() {
    QProcess address;
    address.start("dbus-send", {"--session", "--print-reply=literal", "--dest=org.a11y.Bus", "/org/a11y/bus",
                                "org.a11y.Bus.GetAddress"});
    if (!address.waitForFinished(5000) || address.exitCode() != 0) return 0;
    QProcess owner;
    owner.start("dbus-send", {"--session", "--print-reply=literal", "--dest=org.freedesktop.DBus",
                              "/org/freedesktop/DBus", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                              "string:org.a11y.Bus"});
    if (!owner.waitForFinished(5000)) return 0;
    const auto words = QString::fromUtf8(owner.readAllStandardOutput()).split(' ', Qt::SkipEmptyParts);
    return words.isEmpty() ? 0 : static_cast<pid_t>(words.last().toInt());
}

// A microphone: a pipe source made the default, fed with a 440 Hz tone in
// 10 ms blocks at real-time pace while it runs, and unloaded at the end.
// Made again after the sound server restarts (the source goes with it).
class ToneMicrophone {
public:
    explicit ToneMicrophone(const std::filesystem::path& fifo) {
        // The reader goes away with the sound server: a write must then
        // fail, not end the test.
        std::signal(SIGPIPE, SIG_IGN);
        QProcess load;
        load.start("pactl", {"load-module", "module-pipe-source", "source_name=fakemic",
                             "file=" + QString::fromStdString(fifo.string()), "format=float32le", "rate=48000",
                             "channels=1"});
        load.waitForFinished(10000);
        module_ = QString::fromUtf8(load.readAllStandardOutput()).trimmed();
        runCommand("pactl", {"set-default-source", "fakemic"});
        fd_ = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd_ >= 0) thread_ = std::thread([this] { feed(); });
    }
    ~ToneMicrophone() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
        if (!module_.isEmpty()) runCommand("pactl", {"unload-module", module_});
    }
    ToneMicrophone(const ToneMicrophone&) = delete;
    ToneMicrophone& operator=(const ToneMicrophone&) = delete;
    bool ok() const { return fd_ >= 0; }

private:
    void feed() {
        std::vector<float> block(480);
        long long frame = 0;
        auto next = std::chrono::steady_clock::now();
        while (running_) {
            for (auto& s : block) s = 0.3f * static_cast<float>(std::sin(2 * M_PI * 440.0 * double(frame++) / 48000.0));
            // A full pipe (the source suspended) drops the block, as a
            // microphone nobody listens to would.
            [[maybe_unused]] auto written = ::write(fd_, block.data(), block.size() * sizeof(float));
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
        }
    }

    QString module_;
    int fd_ = -1;
    std::atomic<bool> running_{true};
    std::thread thread_;
};

// Presses or releases a key through XTest on the current display.
inline void sendKey(Display* display, KeySym keysym, bool down) {
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, keysym), down ? True : False, CurrentTime);
    XSync(display, False);
}

// Holds a key down for a while, as a user would; false without a display.
inline bool holdKey(KeySym keysym, double seconds) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    sendKey(display, keysym, true);
    runFor(seconds);
    sendKey(display, keysym, false);
    XCloseDisplay(display);
    return true;
}

// Collects a child's standard output and answers whether a line was seen.
struct Output {
    QProcess& process;
    std::string text;
    bool saw(const std::string& fragment, std::size_t from = 0) {
        text += process.readAllStandardOutput().toStdString();
        return text.find(fragment, std::min(from, text.size())) != std::string::npos;
    }
    // Everything said so far.
    const std::string& all() {
        saw("");
        return text;
    }
    // Where the next output will begin: a mark for saw(fragment, from).
    std::size_t mark() {
        saw("");
        return text.size();
    }
};

// A finished setup in a temporary home: a model on disk, nothing
// interrupted; the application answers every dictation with `text`.
class AppHome {
public:
    explicit AppHome(std::string text = "hello from the whole application") : text_(std::move(text)) {
        auto models = home_.path() / "data" / "Wordlark" / "Models" / "test-model";
        std::filesystem::create_directories(models);
        std::ofstream(models / "ggml-test.bin") << "fixed-text engine";
        std::filesystem::create_directories(home_.path() / "config" / "wordlark");
        std::ofstream(home_.path() / "config" / "wordlark" / "preferences.json")
            << R"({"downloadedModelPath": {"string": ")" << models.string() << R"("}})";
    }

    std::filesystem::path operator/(const std::filesystem::path& child) const { return home_ / child; }

    // Starts `wordlark` (the test build, or `program`) in this home;
    // `display` replaces DISPLAY when given.
    void start(QProcess& wordlark, const QString& display = {}, const QStringList& arguments = {},
               const char* program = WORDLARK_APP_PATH) const {
        auto environment = QProcessEnvironment::systemEnvironment();
        auto dir = [&](const char* sub) { return QString::fromStdString((home_.path() / sub).string()); };
        environment.insert("XDG_CONFIG_HOME", dir("config"));
        environment.insert("XDG_DATA_HOME", dir("data"));
        environment.insert("XDG_STATE_HOME", dir("state"));
        environment.insert("WORDLARK_TEST_ENGINE_TEXT", QString::fromStdString(text_));
        if (!display.isEmpty()) environment.insert("DISPLAY", display);
        wordlark.setProcessEnvironment(environment);
        wordlark.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        wordlark.start(program, arguments);
    }

private:
    TempDir home_;
    std::string text_;
};

// Waits until a started `wordlark` hears keys, has its model and has warmed
// up its microphone.
inline bool waitUntilReady(Output& log) {
    return runUntil([&] { return log.saw("hotkey listener started") && log.saw("Whisper model loaded"); }, 30) &&
           runUntil([&] { return log.saw("Audio subsystem warmed up"); }, 10);
}

// The target window of the delivery tests, focused and ready.
class TargetWindow {
public:
    TargetWindow() {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(INJECTION_TARGET_PATH, {});
        ready_ = runUntil([&] { return output.saw("ready\n"); }, 20);
    }
    ~TargetWindow() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000)) process_.kill();
    }
    bool ready() const { return ready_; }
    void reset() {
        process_.write("reset\n");
        runUntil([&] { return output.saw("text: Hello world.\n"); }, 10);
    }

private:
    QProcess process_;
    bool ready_ = false;

public:
    Output output{process_, {}};
};

// Holds Right Alt for `seconds` and answers whether the field came to hold
// one of `accepted` (after "Hello world."). The user's clipboard comes back
// only after the target has fetched the text.
inline bool dictateInto(TargetWindow& target, const std::vector<std::string>& accepted, double seconds = 1.5) {
    auto landed = [&] {
        for (const auto& text : accepted) {
            if (target.output.saw("text: Hello world." + text + "\n")) return true;
        }
        return false;
    };
    target.output.text.clear();
    return holdKey(XK_Alt_R, seconds) && runUntil(landed, 20);
}

}  // namespace wordlark::testing
