#pragma once
// Helpers for the tests of stored settings files.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace wordlark::testing {

// A FIFO made at `path`. Should a reader be stuck opening or reading it,
// the watchdog opens and closes its write end after a while (a safety net
// that lets a faulty test end, not a timing assertion): released() then
// says that a reader waited.
class FifoWatchdog {
public:
    explicit FifoWatchdog(std::filesystem::path path) : path_(std::move(path)) {
        if (mkfifo(path_.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo " << path_;
        thread_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            if (stop_.wait_for(lock, std::chrono::seconds(10), [this] { return stopping_; })) return;
            released_ = true;
            for (int i = 0; i < 100 && !stopping_; ++i) {  // until the reader has its end open
                int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    close(fd);
                    break;
                }
                stop_.wait_for(lock, std::chrono::milliseconds(50));
            }
        });
    }
    ~FifoWatchdog() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        stop_.notify_all();
        thread_.join();
    }
    bool released() const { return released_; }

private:
    std::filesystem::path path_;
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::atomic<bool> released_{false};
    std::thread thread_;
};

// While it lives, files this process writes cannot grow past `bytes` (the
// write fails with EFBIG instead of raising SIGXFSZ): a nearly full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

// `count` copies of `piece`.
inline std::string repeated(std::string_view piece, std::size_t count) {
    std::string out;
    out.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i) out += piece;
    return out;
}

}  // namespace wordlark::testing
