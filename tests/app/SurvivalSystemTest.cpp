// The real `wordlark` while the desktop around it changes: signals that ask
// it to end, its X server stopped under it, a tray panel that comes late or
// again, the sound server restarted, the accessibility registry killed and
// the accessibility bus restarted between dictations.

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

// Last: the X11 headers it includes define macros that clash with Qt's.
#include "AppUnderTest.h"

namespace wordlark::testing {
namespace {

class SurvivalSystem : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "survival_system_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }
};

// Whether the process with `pid` ignores SIGPIPE (its SigIgn mask in
// /proc), so that a write to the vanished X server answers EPIPE instead of
// killing it before its clean ending.
bool ignoresSigpipe(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("SigIgn:")) continue;
        const unsigned long long mask = line.mid(7).trimmed().toULongLong(nullptr, 16);
        return (mask >> (SIGPIPE - 1)) & 1u;
    }
    return false;
}

// Waits for `process` to end; answers whether it ended by itself with
// status 0 (no signal, no crash).
::testing::AssertionResult endsCleanly(QProcess& process, double seconds) {
    if (!process.waitForFinished(static_cast<int>(seconds * 1000))) {
        process.kill();
        process.waitForFinished();
        return ::testing::AssertionFailure() << "still running after " << seconds << " s";
    }
    if (process.exitStatus() != QProcess::NormalExit) {
        return ::testing::AssertionFailure() << "ended by a signal (crash)";
    }
    if (process.exitCode() != 0) return ::testing::AssertionFailure() << "exit status " << process.exitCode();
    return ::testing::AssertionSuccess();
}

TEST_F(SurvivalSystem, QuitSignalsEndThroughTheMainLoopWithStatusZero) {
    if (auto missing = missingComponent({"x11", "pulse"}); !missing.empty()) {
        GTEST_SKIP() << "desktop lacks: " << missing;
    }
    struct Case {
        int signal;
        bool headless;
    };
    for (const Case& c : {Case{SIGTERM, false}, Case{SIGINT, false}, Case{SIGHUP, false}, Case{SIGTERM, true},
                          Case{SIGINT, true}, Case{SIGHUP, true}}) {
        const std::string name = std::string(strsignal(c.signal)) + (c.headless ? ", headless" : ", with a display");
        SCOPED_TRACE(name);
        AppHome home;
        QProcess wordlark;
        home.start(wordlark, {}, c.headless ? QStringList{"--headless"} : QStringList{});
        Output log{wordlark, {}};
        ASSERT_TRUE(runUntil([&] { return log.saw(c.headless ? "hotkey: " : "hotkey listener started"); }, 30))
            << log.all();
        const auto pid = static_cast<pid_t>(wordlark.processId());
        ASSERT_GT(pid, 0) << log.all();  // never the whole process group
        ::kill(pid, c.signal);
        EXPECT_TRUE(endsCleanly(wordlark, 10)) << log.all();
        EXPECT_TRUE(log.saw("quitting")) << log.all();
    }
}

// A private X server for the application alone, so that the test can stop
// it without taking the session's display away.
class PrivateDisplay {
public:
    PrivateDisplay() {
        for (int n = 150; n < 200 && name_.isEmpty(); ++n) {
            if (!std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock") &&
                !std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n))) {
                name_ = QString(":%1").arg(n);
                socket_ = "/tmp/.X11-unix/X" + std::to_string(n);
            }
        }
        server_.setProcessChannelMode(QProcess::ForwardedChannels);
        server_.start("Xvfb", {name_, "-screen", "0", "800x600x24", "-nolisten", "tcp"});
        up_ = runUntil(
            [&] {
                if (!std::filesystem::exists(socket_)) return false;
                Display* probe = XOpenDisplay(name_.toUtf8().constData());
                if (probe) XCloseDisplay(probe);
                return probe != nullptr;
            },
            10);
    }
    ~PrivateDisplay() { stop(); }
    bool up() const { return up_; }
    const QString& name() const { return name_; }
    void stop() {
        if (server_.state() == QProcess::NotRunning) return;
        server_.terminate();
        if (!server_.waitForFinished(5000)) server_.kill();
        server_.waitForFinished();
    }

private:
    QString name_;
    std::string socket_;
    QProcess server_;
    bool up_ = false;
};

TEST_F(SurvivalSystem, StoppedDisplayEndsTheApplicationCleanly) {
    if (auto missing = missingComponent(); !missing.empty()) GTEST_SKIP() << "desktop lacks: " << missing;
    AppHome home;
    ToneMicrophone microphone(home / "mic.fifo");
    ASSERT_TRUE(microphone.ok());
    enum class When { starting, idle, listening };
    struct Case {
        const char* name;
        When when;
    };
    const Case cases[] = {
        {"while starting", When::starting}, {"idle", When::idle},           {"idle, again", When::idle},
        {"while listening", When::listening}, {"idle, once more", When::idle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateDisplay display;
        ASSERT_TRUE(display.up()) << "Xvfb did not start on " << display.name().toStdString();
        QProcess wordlark;
        home.start(wordlark, display.name());
        Output log{wordlark, {}};
        if (c.when == When::starting) {
            ASSERT_TRUE(runUntil([&] { return log.saw("starting"); }, 30)) << log.all();
        } else {
            ASSERT_TRUE(waitUntilReady(log)) << log.all();
            EXPECT_TRUE(ignoresSigpipe(wordlark.processId()));
        }
        if (c.when == When::listening) {
            // The key stays down: the connection that pressed it dies with
            // the server and is never touched again.
            Display* keyboard = XOpenDisplay(display.name().toUtf8().constData());
            ASSERT_NE(keyboard, nullptr);
            sendKey(keyboard, XK_Alt_R, true);
            ASSERT_TRUE(runUntil([&] { return log.saw("Audio capture started"); }, 10)) << log.all();
        }
        display.stop();
        if (c.when == When::starting) {
            // Stopped before the application reached it, or after: either
            // way it says so and ends by itself, without a crash.
            ASSERT_TRUE(wordlark.waitForFinished(15000)) << log.all();
            EXPECT_EQ(wordlark.exitStatus(), QProcess::NormalExit) << log.all();
            EXPECT_LT(wordlark.exitCode(), 128) << log.all();
            EXPECT_TRUE(log.saw("display gone") || log.saw("cannot open the display")) << log.all();
            continue;
        }
        EXPECT_TRUE(endsCleanly(wordlark, 15)) << log.all();
        EXPECT_TRUE(log.saw("display gone")) << log.all();
        if (c.when == When::listening) {
            EXPECT_TRUE(log.saw("its text was not delivered")) << log.all();
        }
    }
}

// Whether a tray panel (trayer) holds the application's icon.
bool trayShowsIcon() {
    QProcess tree;
    tree.start("xwininfo", {"-root", "-tree"});
    if (!tree.waitForFinished(5000)) return false;
    static const QRegularExpression panel("(0x[0-9a-f]+) \"panel\": \\(\"panel\" \"trayer\"\\)");
    const auto match = panel.match(QString::fromUtf8(tree.readAllStandardOutput()));
    if (!match.hasMatch()) return false;
    QProcess children;
    children.start("xwininfo", {"-tree", "-id", match.captured(1)});
    return children.waitForFinished(5000) &&
           children.readAllStandardOutput().contains("(\"wordlark\" \"Wordlark\")");
}

TEST_F(SurvivalSystem, TrayPanelStartedLaterOrRestartedShowsTheIcon) {
    if (auto missing = missingComponent({"x11", "pulse"}); !missing.empty()) {
        GTEST_SKIP() << "desktop lacks: " << missing;
    }
    AppHome home;
    QProcess wordlark;
    home.start(wordlark);
    Output log{wordlark, {}};
    ASSERT_TRUE(runUntil([&] { return log.saw("hotkey listener started"); }, 30)) << log.all();
    for (const char* when : {"started after the application", "started again"}) {
        SCOPED_TRACE(when);
        QProcess panel;
        panel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        panel.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "200",
                               "--height", "24"});
        if (!panel.waitForStarted(5000)) GTEST_SKIP() << "trayer did not start";
        EXPECT_TRUE(runUntil(trayShowsIcon, 15));
        panel.terminate();
        panel.waitForFinished(5000);
    }
    EXPECT_EQ(wordlark.state(), QProcess::Running) << log.all();
    wordlark.terminate();
    EXPECT_TRUE(endsCleanly(wordlark, 10)) << log.all();
}

// The microphone count of the last "Audio devices changed" line after
// `from`, or -1 when there is none.
int lastMicrophoneCount(Output& log, std::size_t from) {
    log.saw("");
    static const QRegularExpression line("Audio devices changed — (\\d+) microphone");
    int count = -1;
    auto matches = line.globalMatch(QString::fromStdString(log.text.substr(std::min(from, log.text.size()))));
    while (matches.hasNext()) count = matches.next().captured(1).toInt();
    return count;
}

class RunningApplication : public SurvivalSystem {
protected:
    void SetUp() override {
        if (auto missing = missingComponent(); !missing.empty()) GTEST_SKIP() << "desktop lacks: " << missing;
        microphone_ = std::make_unique<ToneMicrophone>(home_ / "mic.fifo");
        ASSERT_TRUE(microphone_->ok()) << "the pipe source could not be made";
        target_ = std::make_unique<TargetWindow>();
        ASSERT_TRUE(target_->ready()) << target_->output.all();
        home_.start(wordlark_);
        ASSERT_TRUE(waitUntilReady(log_)) << log_.all();
    }
    void TearDown() override {
        if (wordlark_.state() == QProcess::NotRunning) return;
        wordlark_.terminate();
        EXPECT_TRUE(endsCleanly(wordlark_, 10)) << log_.all();
    }

    // As pasted after the field was read, and as pasted without reading it
    // (the text then goes in as the engine said it).
    const std::vector<std::string> pasted{" Hello from the whole application", "hello from the whole application"};
    AppHome home_;
    std::unique_ptr<ToneMicrophone> microphone_;
    std::unique_ptr<TargetWindow> target_;
    QProcess wordlark_;
    Output log_{wordlark_, {}};
};

TEST_F(RunningApplication, DictatesAfterTheSoundServerRestartsWithTheMicrophonesReadAgain) {
    const std::size_t beforeRestart = log_.mark();
    microphone_.reset();
    // Down for longer than the application waits for device changes to
    // settle.
    ASSERT_TRUE(restartSoundServer(2.5));
    microphone_ = std::make_unique<ToneMicrophone>(home_ / "mic.fifo");
    ASSERT_TRUE(microphone_->ok());
    // One pipe source, the null sink's monitor aside.
    ASSERT_TRUE(runUntil([&] { return lastMicrophoneCount(log_, beforeRestart) == 1; }, 15)) << log_.all();
    EXPECT_TRUE(dictateInto(*target_, pasted)) << "target output:\n"
                                             << target_->output.all() << "\nwordlark output:\n"
                                             << log_.all();
    EXPECT_EQ(lastMicrophoneCount(log_, beforeRestart), 1) << log_.all();
}

TEST_F(RunningApplication, DictatesAfterTheAccessibilityRegistryIsKilled) {
    const pid_t registry = accessibilityRegistryProcess();
    ASSERT_GT(registry, 0) << "the accessibility registry was not found on its bus";
    ASSERT_EQ(::kill(registry, SIGKILL), 0);
    EXPECT_TRUE(dictateInto(*target_, pasted)) << "target output:\n"
                                             << target_->output.all() << "\nwordlark output:\n"
                                             << log_.all();
}

// The accessibility bus itself restarts (its launcher ends and the session
// starts a new one on demand): dictation goes on delivering, with the field
// no longer read, and the log says why.
TEST_F(RunningApplication, DictatesAfterTheAccessibilityBusRestarts) {
    const pid_t launcher = accessibilityBusLauncher();
    ASSERT_GT(launcher, 0) << "the accessibility bus launcher was not found";
    ASSERT_EQ(::kill(launcher, SIGTERM), 0);
    ASSERT_TRUE(runUntil([&] { return ::kill(launcher, 0) != 0; }, 10)) << "the launcher did not end";
    const pid_t again = accessibilityBusLauncher();
    ASSERT_GT(again, 0) << "no launcher started again";
    for (int dictation = 0; dictation < 2; ++dictation) {
        target_->reset();
        EXPECT_TRUE(dictateInto(*target_, pasted)) << "target output:\n"
                                                   << target_->output.all() << "\nwordlark output:\n"
                                                   << log_.all();
    }
    EXPECT_TRUE(log_.saw("the accessibility bus went away")) << log_.all();
}

}  // namespace
}  // namespace wordlark::testing
