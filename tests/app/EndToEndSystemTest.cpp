// The whole application in a desktop session: the real `wordlark` binary
// (with an engine that answers a fixed text) hears Right Alt held through
// XTest, records a PulseAudio pipe source fed with a tone at real-time pace,
// and pastes the text into the focused line edit of another process.

#include "support/QtEventWait.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <thread>
#include <vector>

namespace wordlark::testing {
namespace {

using Clock = std::chrono::steady_clock;

void runFor(double seconds) {
    auto until = Clock::now() + std::chrono::duration<double>(seconds);
    runUntil([&] { return Clock::now() >= until; }, seconds + 1);
}

std::string missingComponent() {
    const char* missing = std::getenv("WORDLARK_DESKTOP_MISSING");
    std::string list = missing ? missing : "x11 pulse atspi (not run inside the test desktop)";
    for (const char* needed : {"x11", "pulse", "atspi"}) {
        if (list.find(needed) != std::string::npos) return list;
    }
    return "";
}

// A microphone: a pipe source made the default, fed with a 440 Hz tone in
// 10 ms blocks at real-time pace while it runs.
class ToneMicrophone {
public:
    explicit ToneMicrophone(const std::filesystem::path& fifo) {
        pactl({"load-module", "module-pipe-source", "source_name=fakemic",
               "file=" + QString::fromStdString(fifo.string()), "format=float32le", "rate=48000", "channels=1"});
        pactl({"set-default-source", "fakemic"});
        fd_ = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd_ >= 0) thread_ = std::thread([this] { feed(); });
    }
    ~ToneMicrophone() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }

private:
    static void pactl(const QStringList& arguments) {
        QProcess process;
        process.start("pactl", arguments);
        process.waitForFinished(10000);
    }

    void feed() {
        std::vector<float> block(480);
        long long frame = 0;
        auto next = Clock::now();
        while (running_) {
            for (auto& s : block) s = 0.3f * static_cast<float>(std::sin(2 * M_PI * 440.0 * double(frame++) / 48000.0));
            // A full pipe (the source suspended) drops the block, as a
            // microphone nobody listens to would.
            [[maybe_unused]] auto written = ::write(fd_, block.data(), block.size() * sizeof(float));
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
        }
    }

    int fd_ = -1;
    std::atomic<bool> running_{true};
    std::thread thread_;
};

// Holds a key down for a while through XTest, as a user would.
void holdKey(KeySym keysym, double seconds) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    KeyCode code = XKeysymToKeycode(display, keysym);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XSync(display, False);
    runFor(seconds);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
}

// Collects a child's standard output and answers whether a line was seen.
struct Output {
    QProcess& process;
    std::string text;
    bool saw(const std::string& fragment) {
        text += process.readAllStandardOutput().toStdString();
        return text.find(fragment) != std::string::npos;
    }
};

TEST(EndToEndSystem, HeldHotkeyRecordsTranscribesAndPastesIntoTheFocusedField) {
    if (auto missing = missingComponent(); !missing.empty()) GTEST_SKIP() << "desktop lacks: " << missing;
    int argc = 1;
    char name[] = "end_to_end_system_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    // A finished setup: a model on disk and nothing interrupted.
    TempDir home;
    auto models = home.path() / "data" / "Wordlark" / "Models" / "test-model";
    std::filesystem::create_directories(models);
    std::ofstream(models / "ggml-test.bin") << "fixed-text engine";
    std::filesystem::create_directories(home.path() / "config" / "wordlark");
    std::ofstream(home.path() / "config" / "wordlark" / "preferences.json")
        << R"({"downloadedModelPath": {"string": ")" << models.string() << R"("}})";

    ToneMicrophone microphone(home.path() / "mic.fifo");
    ASSERT_TRUE(microphone.ok()) << "the pipe source could not be made";

    QProcess target;
    target.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    target.start(INJECTION_TARGET_PATH, {});
    Output targetOutput{target, {}};
    ASSERT_TRUE(runUntil([&] { return targetOutput.saw("ready\n"); }, 20)) << targetOutput.text;

    QProcess wordlark;
    auto environment = QProcessEnvironment::systemEnvironment();
    auto dir = [&](const char* sub) { return QString::fromStdString((home.path() / sub).string()); };
    environment.insert("XDG_CONFIG_HOME", dir("config"));
    environment.insert("XDG_DATA_HOME", dir("data"));
    environment.insert("XDG_STATE_HOME", dir("state"));
    environment.insert("WORDLARK_TEST_ENGINE_TEXT", "hello from the whole application");
    wordlark.setProcessEnvironment(environment);
    wordlark.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    wordlark.start(WORDLARK_APP_PATH, {});
    Output log{wordlark, {}};
    ASSERT_TRUE(runUntil([&] { return log.saw("hotkey listener started") && log.saw("Whisper model loaded"); }, 30))
        << log.text;
    ASSERT_TRUE(runUntil([&] { return log.saw("Audio subsystem warmed up"); }, 10)) << log.text;

    // The paste reaches the target: the user's clipboard comes back only
    // after the target has fetched the text.
    const std::string pasted = "text: Hello world. Hello from the whole application";
    targetOutput.text.clear();
    holdKey(XK_Alt_R, 1.5);
    bool landed = runUntil([&] { return targetOutput.saw(pasted); }, 20);
    EXPECT_TRUE(landed) << "target output:\n" << targetOutput.text << "\nwordlark output:\n" << log.text;
    EXPECT_TRUE(log.saw("Audio capture stopped")) << log.text;

    wordlark.terminate();
    wordlark.waitForFinished(5000);
    target.closeWriteChannel();
    target.waitForFinished(5000);
}

}  // namespace
}  // namespace wordlark::testing
