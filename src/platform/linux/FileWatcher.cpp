#include "platform/linux/FileWatcher.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace wordlark {

namespace {
// IN_ATTRIB: a file made readable again (chmod) is read again.
constexpr std::uint32_t kEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_ATTRIB;
}  // namespace

bool FileWatcher::start(const std::filesystem::path& file, std::function<void()> onChange) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    return start(FolderWatch{file.parent_path(),
                             [name = file.filename().string()](std::string_view changed) { return changed == name; },
                             std::chrono::milliseconds(0)},
                 std::move(onChange));
}

bool FileWatcher::start(FolderWatch watch, std::function<void()> onChange) {
    if (thread_.joinable()) return true;
    inotifyFd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (inotifyFd_ < 0 || wakeFd_ < 0) {
        stop();
        return false;
    }
    int descriptor = inotify_add_watch(inotifyFd_, watch.folder.c_str(), kEvents);
    if (descriptor < 0 && watch.period.count() <= 0) {
        stop();
        return false;
    }
    thread_ = std::thread([this, descriptor, watch = std::move(watch), onChange = std::move(onChange)]() mutable {
        alignas(inotify_event) char buffer[4096];
        pollfd fds[2] = {{inotifyFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        const int timeout = watch.period.count() > 0 ? static_cast<int>(watch.period.count()) : -1;
        while (true) {
            int ready = poll(fds, 2, timeout);
            if (ready < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            bool relevant = ready == 0;  // a period without events
            ssize_t n;
            while ((n = read(inotifyFd_, buffer, sizeof buffer)) > 0) {
                for (char* p = buffer; p < buffer + n;) {
                    auto* event = reinterpret_cast<inotify_event*>(p);
                    if (event->mask & IN_IGNORED) descriptor = -1;  // the folder went away
                    if (event->len && watch.relevant(event->name)) relevant = true;
                    p += sizeof(inotify_event) + event->len;
                }
            }
            if (descriptor < 0 && timeout > 0) {
                descriptor = inotify_add_watch(inotifyFd_, watch.folder.c_str(), kEvents);
                if (descriptor >= 0) relevant = true;  // back: look at what it holds
            }
            if (relevant) onChange();
        }
    });
    return true;
}

void FileWatcher::stop() {
    if (wakeFd_ >= 0) {
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = write(wakeFd_, &one, sizeof one);
    }
    if (thread_.joinable()) thread_.join();
    if (inotifyFd_ >= 0) close(inotifyFd_);
    if (wakeFd_ >= 0) close(wakeFd_);
    inotifyFd_ = wakeFd_ = -1;
}

}  // namespace wordlark
