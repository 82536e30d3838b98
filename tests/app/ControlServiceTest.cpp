// The control interface on a private session bus: `wordlarkctl dictation`
// against the exported service, in every state, with Wordlark not running,
// with a command that cannot act yet, and a second instance handing over.

#include "app/ui/ControlService.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QEventLoop>
#include <QProcess>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace wordlark {
namespace {

// A session bus of the test's own, for the whole run.
class PrivateBus : public ::testing::Environment {
public:
    // The daemon prints its address and then its pid, one line apiece, and --fork sends it to the
    // background, so pclose returns while the bus lives on.
    void SetUp() override {
        FILE* daemon = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        ASSERT_NE(daemon, nullptr);
        char address[512] = {};
        char pid[32] = {};
        const bool read = std::fgets(address, sizeof address, daemon) && std::fgets(pid, sizeof pid, daemon);
        pclose(daemon);
        ASSERT_TRUE(read) << "dbus-daemon did not start";
        std::string line(address);
        // fgets keeps the newline, which is no part of the address: in "abc\n" the last other
        // character is at 2, so the erase starts at 3. A line of nothing but newlines gives npos +
        // 1, which is 0, and becomes empty.
        line.erase(line.find_last_not_of("\n") + 1);
        // Connections opened by the tests and the wordlarkctl processes they start find the bus
        // through this variable, so it is set before either exists.
        setenv("DBUS_SESSION_BUS_ADDRESS", line.c_str(), 1);
        pid_ = std::atoi(pid);
    }
    void TearDown() override {
        // pid_ stays 0 when the daemon did not start, and kill(0, ...) would signal the test's own
        // process group.
        if (pid_ > 0) kill(pid_, SIGTERM);
    }

private:
    int pid_ = 0;
};
// Registered during static initialisation, so the bus is up before the first test. GoogleTest owns
// and deletes the environment.
const auto* const kBus = ::testing::AddGlobalTestEnvironment(new PrivateBus);

// status is the exit code, or -1 after a crash or a timeout, so neither can pass for one of the
// expected codes 0, 1 and 2.
struct Ctl {
    int status;
    std::string out;
    std::string err;
};

// Runs wordlarkctl while this thread keeps serving the bus.
Ctl wordlarkctl(const QStringList& arguments) {
    QProcess process;
    // The service under test lives in this same thread. Blocking in waitForFinished would leave
    // the command without an answer, so an event loop waits instead.
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    // A program that cannot be started emits errorOccurred but no finished.
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    process.start(WORDLARKCTL_PATH, arguments);
    loop.exec();
    // Still running here means the 20 s timer ended the loop. The process is killed and reaped
    // before QProcess is destroyed.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        return {-1, "", "timed out"};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString(), process.readAllStandardError().toStdString()};
}

class ControlServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // QCoreApplication keeps references to argc and argv for its whole life, so they must
        // outlast this function.
        static int argc = 1;
        static char name[] = "app_control_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }

    // The hooks read outcome and state when they are called, so a test can change both after the
    // service was built from them.
    ControlService::Hooks hooks() {
        auto command = [this](const char* name) {
            return [this, name] {
                received.push_back(name);
                return outcome;
            };
        };
        return {command("start"), command("stop"), command("toggle"), command("cancel"),
                [this] { return state; }, [this] { received.push_back("activate"); }};
    }

    std::vector<std::string> received;
    ControlInterface::Outcome outcome = ControlInterface::Outcome::sent;
    std::string state = "idle";
};

TEST_F(ControlServiceTest, DrivesTheRunningInstanceInEveryState) {
    auto bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "running");
    ASSERT_EQ(claimInstance(bus), InstanceClaim::claimed);
    ControlService service(hooks());
    ASSERT_TRUE(service.exportOn(bus));

    for (const char* now : {"idle", "listening", "transcribing"}) {
        state = now;
        for (const char* command : {"start", "stop", "toggle", "cancel"}) {
            // The hooks append, so clearing here lets the comparison below prove that one command
            // caused exactly one call.
            received.clear();
            auto run = wordlarkctl({"dictation", command});
            EXPECT_EQ(run.status, 0) << now << " " << command << ": " << run.err;
            EXPECT_EQ(received, std::vector<std::string>{command}) << now;
            EXPECT_EQ(run.out, "");
        }
        auto status = wordlarkctl({"dictation", "status"});
        EXPECT_EQ(status.status, 0) << status.err;
        EXPECT_EQ(status.out, std::string(now) + "\n");
    }

    // A command that cannot act yet fails with the reason.
    outcome = ControlInterface::Outcome::notListening;
    auto refused = wordlarkctl({"dictation", "start"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("finish its setup"), std::string::npos) << refused.err;
    // Already in that state is no failure.
    outcome = ControlInterface::Outcome::alreadyInThatState;
    EXPECT_EQ(wordlarkctl({"dictation", "stop"}).status, 0);

    // A second start hands over to this one.
    received.clear();
    // A connection under another name has its own identity on the bus, so it can play the second
    // process.
    auto second = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "second");
    EXPECT_EQ(claimInstance(second), InstanceClaim::handedOver);
    EXPECT_EQ(received, std::vector<std::string>{"activate"});
    QDBusConnection::disconnectFromBus("second");

    // The name has to be free again for the later tests. disconnectFromBus drops the named entry,
    // and the connection closes once bus, the last reference, goes out of scope.
    bus.unregisterObject(QString::fromStdString(controlObjectPath()));
    QDBusConnection::disconnectFromBus("running");
}

// A Wordlark that holds the bus name but whose main thread is stuck: its
// service lives on a thread of its own that stops serving once the name is
// taken, until released. Commands queue up meanwhile and are served then.
class HungInstance final : public QThread {
public:
    // A failed assertion can leave the test while run() still waits at the gate. Releasing first
    // lets wait() return, and a second release does no harm. Destroying a QThread that still runs
    // would abort the program.
    ~HungInstance() override {
        release();
        wait();
    }
    bool waitUntilHung() {
        return hung_.tryAcquire(1, 20000) && claimed_;
    }
    void release() { gate_.release(); }
    std::atomic<int> commands{0};

protected:
    void run() override {
        {
            auto bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "hung");
            claimed_ = claimInstance(bus) == InstanceClaim::claimed;
            auto command = [this] {
                ++commands;
                return ControlInterface::Outcome::sent;
            };
            ControlService service({command, command, command, command, [] { return std::string("idle"); }, [] {}});
            service.exportOn(bus);
            // From here the name is taken and the object exported, but no event loop runs in this
            // thread until the gate opens.
            hung_.release();
            gate_.acquire();
            // Recovered: what queued meanwhile is served now.
            QEventLoop loop;
            // One second of serving is enough to drain the queue, then the thread ends by itself.
            QTimer::singleShot(1000, &loop, &QEventLoop::quit);
            loop.exec();
            bus.unregisterObject(QString::fromStdString(controlObjectPath()));
        }
        // Stands outside the inner scope so that the service and the local connection object are
        // gone before the name is dropped.
        QDBusConnection::disconnectFromBus("hung");
    }

private:
    QSemaphore hung_;
    QSemaphore gate_;
    std::atomic<bool> claimed_{false};
};

TEST_F(ControlServiceTest, AHungInstanceIsNeitherHandedOverToNorLaterDrivenByACommandThatGaveUp) {
    HungInstance first;
    first.start();
    ASSERT_TRUE(first.waitUntilHung());

    auto second = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "second");
    EXPECT_EQ(claimInstance(second, 500), InstanceClaim::notAnswering) << "nothing answered: no hand-over";
    QDBusConnection::disconnectFromBus("second");

    auto toggle = wordlarkctl({"dictation", "toggle"});
    EXPECT_EQ(toggle.status, 1);
    EXPECT_NE(toggle.err.find("did not answer in time"), std::string::npos) << toggle.err;

    // The first instance recovers and serves the queued toggle: too late, so
    // it starts no recording.
    first.release();
    // The thread ends after its second of serving, so the zero below means the queued toggle was
    // looked at and not acted on, rather than not yet reached.
    first.wait();
    EXPECT_EQ(first.commands.load(), 0);
}

TEST_F(ControlServiceTest, SaysWhenWordlarkIsNotRunning) {
    // No test leaves a connection holding the name, so the bus is there but Wordlark is not.
    // status fails like the commands and prints no state.
    for (const char* command : {"start", "stop", "toggle", "cancel", "status"}) {
        auto run = wordlarkctl({"dictation", command});
        EXPECT_EQ(run.status, 1) << command;
        EXPECT_EQ(run.err, "wordlarkctl: Wordlark is not running\n") << command;
        EXPECT_EQ(run.out, "");
    }
}

// A missing command, an unknown one and a surplus argument give 2, which a script can tell from
// the 1 of a command that failed.
TEST_F(ControlServiceTest, RefusesUnknownCommands) {
    for (QStringList arguments : {QStringList{"dictation"}, QStringList{"dictation", "pause"},
                                  QStringList{"dictation", "start", "now"}}) {
        auto run = wordlarkctl(arguments);
        EXPECT_EQ(run.status, 2) << arguments.join(' ').toStdString();
        EXPECT_NE(run.err.find("usage: wordlarkctl dictation"), std::string::npos);
    }
}

TEST_F(ControlServiceTest, OutputIntoAPipeNobodyReadsFailsWithoutDyingBySignal) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    // Closed before the fork, so the child inherits no read end that would keep the pipe alive.
    close(out[0]);  // the reader is gone before the first write
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // An ignored signal stays ignored across exec, which would hide a death by SIGPIPE.
        std::signal(SIGPIPE, SIG_DFL);  // as from a shell, whatever this test process does
        dup2(out[1], STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        execl(WORDLARKCTL_PATH, WORDLARKCTL_PATH, "postprocess", "hello world", static_cast<char*>(nullptr));
        // Reached when exec fails. 127 differs from the expected 1, and _exit skips the exit
        // handlers and stream buffers copied from the parent.
        _exit(127);
    }
    close(out[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_FALSE(WIFSIGNALED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "an output that could not be written is a failure";
}

TEST_F(ControlServiceTest, RunsWithoutTheInterfaceWhenThereIsNoBus) {
    // Nothing listens at this address. The claim has to report that as its own result, apart from
    // a name held by another instance.
    EXPECT_EQ(claimInstance(QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "nowhere")),
              InstanceClaim::noBus);
    QDBusConnection::disconnectFromBus("nowhere");
}

}  // namespace
}  // namespace wordlark
