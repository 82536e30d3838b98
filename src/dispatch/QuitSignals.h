#pragma once
// The signals that ask a program to end (SIGTERM, SIGINT, SIGHUP) turned
// into bytes on a pipe, so that the main loop ends the program in its own
// time: the handler does nothing but write the signal's number, which is
// all a signal handler may safely do. The main loop watches the read end
// (Qt: a socket notifier; the plain loop: a thread blocked in wait()).
//
// post() puts other reasons to wake the main loop on the same pipe; it is
// async-signal-safe as well, and callable from any thread.
//
// One instance at a time. Its handlers replace the earlier ones, which come
// back when it is destroyed.

#include <csignal>
#include <optional>
#include <string_view>
#include <vector>

namespace wordlark::dispatch {

class QuitSignals {
public:
    static constexpr int handledSignals[] = {SIGTERM, SIGINT, SIGHUP};

    QuitSignals();
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // False when the pipe could not be made (the signals then keep their
    // earlier handlers).
    bool isActive() const { return readFd_ >= 0; }
    // The read end, non-blocking: readable while something is pending.
    int fd() const { return readFd_; }

    // What arrived since the last call, oldest first; never blocks.
    std::vector<int> take();
    // Blocks until something arrives; none when the pipe is gone.
    std::optional<int> wait();

    // Wakes the watcher with `code` (0 to 255; signal numbers are taken).
    static void post(int code);

    // "SIGTERM", "SIGINT" or "SIGHUP"; "signal" for any other.
    static std::string_view name(int signal);

private:
    int readFd_ = -1;
    struct sigaction previous_[3] = {};
};

}  // namespace wordlark::dispatch
