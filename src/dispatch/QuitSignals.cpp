#include "dispatch/QuitSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace wordlark::dispatch {

namespace {

// The write end, read by the handler; -1 while no instance exists.
std::atomic<int> writeEnd{-1};

void writeCode(int code) {
    const int fd = writeEnd.load(std::memory_order_relaxed);
    if (fd < 0) return;
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(code);
    // A full pipe already holds enough reasons to wake up.
    [[maybe_unused]] auto written = ::write(fd, &byte, 1);
    errno = savedErrno;
}

void onSignal(int signal) { writeCode(signal); }

}  // namespace

QuitSignals::QuitSignals() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    readFd_ = ends[0];
    writeEnd.store(ends[1]);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(handledSignals); ++i) sigaction(handledSignals[i], &action, &previous_[i]);
}

QuitSignals::~QuitSignals() {
    if (readFd_ < 0) return;
    for (std::size_t i = 0; i < std::size(handledSignals); ++i) sigaction(handledSignals[i], &previous_[i], nullptr);
    ::close(writeEnd.exchange(-1));
    ::close(readFd_);
}

std::vector<int> QuitSignals::take() {
    std::vector<int> codes;
    if (readFd_ < 0) return codes;
    unsigned char buffer[64];
    for (;;) {
        const auto count = ::read(readFd_, buffer, sizeof buffer);
        if (count > 0) {
            codes.insert(codes.end(), buffer, buffer + count);
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        return codes;
    }
}

std::optional<int> QuitSignals::wait() {
    if (readFd_ < 0) return std::nullopt;
    for (;;) {
        unsigned char byte = 0;
        const auto count = ::read(readFd_, &byte, 1);
        if (count == 1) return byte;
        if (count == 0 || (errno != EAGAIN && errno != EINTR)) return std::nullopt;
        pollfd readable{readFd_, POLLIN, 0};
        ::poll(&readable, 1, -1);
    }
}

void QuitSignals::post(int code) { writeCode(code); }

std::string_view QuitSignals::name(int signal) {
    switch (signal) {
        case SIGTERM: return "SIGTERM";
        case SIGINT: return "SIGINT";
        case SIGHUP: return "SIGHUP";
        default: return "signal";
    }
}

}  // namespace wordlark::dispatch
