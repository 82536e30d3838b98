// Fault-injection soak: the real `wordlark` in the test desktop dictating
// again and again while the sound server restarts and the accessibility
// registry is killed at set intervals. It reports crashes, lost texts,
// stuck dictations and resident memory at start and end.
//
// Run it inside the test desktop (not part of the test suites):
//   tests/support/with-desktop.sh build/tools/wordlark_fault_soak [dictations] [restart-every] [kill-every] [outage]
// Defaults: 100 dictations, the sound server restarted before every 10th
// (started again at once, or after `outage` seconds), the registry killed
// before every 15th.

#include <QCoreApplication>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

// Last: the X11 headers it includes define macros that clash with Qt's.
#include "AppUnderTest.h"

using namespace wordlark::testing;

namespace {

// Resident memory of a process in KiB, from /proc; 0 when it is gone.
long residentKiB(qint64 pid) {
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

std::string clipboardText() {
    QProcess xclip;
    xclip.start("xclip", {"-selection", "clipboard", "-o"});
    if (!xclip.waitForFinished(3000)) return "";
    return xclip.readAllStandardOutput().toStdString();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int dictations = argc > 1 ? std::atoi(argv[1]) : 100;
    const int restartEvery = argc > 2 ? std::atoi(argv[2]) : 10;
    const int killEvery = argc > 3 ? std::atoi(argv[3]) : 15;
    const double outage = argc > 4 ? std::atof(argv[4]) : 0;
    const char* session = std::getenv("WORDLARK_DESKTOP_SESSION");
    if (!session || !missingComponent().empty()) {
        std::cerr << "run inside tests/support/with-desktop.sh with X11, PulseAudio and AT-SPI (missing: "
                  << missingComponent() << ")\n";
        return 2;
    }

    const std::string text = "hello from the whole application";
    const std::vector<std::string> pasted{" Hello from the whole application", text};
    AppHome home;
    auto microphone = std::make_unique<ToneMicrophone>(home / "mic.fifo");
    TargetWindow target;
    if (!microphone->ok() || !target.ready()) {
        std::cerr << "the microphone or the target window did not start\n";
        return 2;
    }

    int countsRight = 0;
    int crashes = 0, landed = 0, lateRace = 0, toClipboard = 0, lost = 0, stuck = 0, restarts = 0, kills = 0;
    auto wordlark = std::make_unique<QProcess>();
    auto log = std::make_unique<Output>(Output{*wordlark, {}});
    auto launch = [&] {
        wordlark = std::make_unique<QProcess>();
        log = std::make_unique<Output>(Output{*wordlark, {}});
        home.start(*wordlark);
        return waitUntilReady(*log);
    };
    if (!launch()) {
        std::cerr << "wordlark did not start:\n" << log->text;
        return 2;
    }
    const qint64 firstPid = wordlark->processId();
    const long rssStart = residentKiB(firstPid);

    for (int i = 1; i <= dictations; ++i) {
        if (i > 1 && restartEvery > 0 && (i - 1) % restartEvery == 0) {
            const std::size_t beforeRestart = log->mark();
            microphone.reset();
            if (restartSoundServer(outage)) ++restarts;
            microphone = std::make_unique<ToneMicrophone>(home / "mic.fifo");
            // The application notices that the server is back and reads its
            // devices again: one pipe source, the null sink's monitor aside.
            if (runUntil([&] { return log->saw("— 1 microphone(s) available", beforeRestart); }, 15)) {
                ++countsRight;
            } else {
                std::cout << "dictation " << i << ": no right microphone count after the restart\n";
            }
            runFor(1.0);
        }
        if (i > 1 && killEvery > 0 && (i - 1) % killEvery == 0) {
            if (pid_t registry = accessibilityRegistryProcess(); registry > 0 && ::kill(registry, SIGKILL) == 0) ++kills;
        }

        const std::size_t before = log->mark();
        target.output.text.clear();
        const bool inField = dictateInto(target, pasted, 1.0);
        const bool stopped = runUntil([&] { return log->saw("Audio capture stopped", before); }, 5);
        if (wordlark->state() == QProcess::NotRunning) {
            ++crashes;
            std::cout << "dictation " << i << ": wordlark ended (status " << wordlark->exitCode() << ", "
                      << (wordlark->exitStatus() == QProcess::CrashExit ? "crashed" : "exited") << ")\n"
                      << log->text.substr(before);
            if (!launch()) break;
            continue;
        }
        if (inField) {
            ++landed;
        } else if (clipboardText().find(text) != std::string::npos) {
            ++toClipboard;
        } else if (target.output.saw("kept on the clipboard")) {
            ++lateRace;
        } else {
            ++lost;
            std::cout << "dictation " << i << ": text lost; wordlark said:\n" << log->text.substr(before);
        }
        if (!stopped) {
            ++stuck;
            std::cout << "dictation " << i << ": the recording never stopped\n";
        }
        target.reset();
        runFor(0.8);
        if (i % 10 == 0) {
            std::cout << "after " << i << " dictations: resident " << residentKiB(wordlark->processId()) << " KiB\n";
        }
    }
    const long rssEnd = residentKiB(wordlark->processId());
    const bool restarted = wordlark->processId() != firstPid;
    wordlark->terminate();
    const bool ended = wordlark->waitForFinished(10000);

    std::cout << "\nsoak: " << dictations << " dictations, sound server restarted " << restarts
              << " times, accessibility registry killed " << kills << " times\n"
              << "  restarts after which 1 microphone was logged: " << countsRight << "\n"
              << "  crashes: " << crashes << "\n"
              << "  texts in the field: " << landed << "\n"
              << "  texts left on the clipboard: " << toClipboard << "\n"
              << "  pasted after the clipboard came back (load race): " << lateRace << "\n"
              << "  texts lost: " << lost << "\n"
              << "  stuck recordings: " << stuck << "\n"
              << "  resident memory: " << rssStart << " KiB at start, " << rssEnd << " KiB at end"
              << (restarted ? " (of the process started after a crash)" : "") << "\n"
              << "  ended on SIGTERM: "
              << (ended && wordlark->exitStatus() == QProcess::NormalExit ? "status " + std::to_string(wordlark->exitCode())
                                                                            : std::string("no"))
              << "\n";
    return crashes == 0 && lost == 0 && stuck == 0 ? 0 : 1;
}
