#include "platform/linux/FileWatcher.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace wordlark {

namespace {
// IN_ATTRIB: a file made readable again (chmod) is read again.
constexpr std::uint32_t kEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_ATTRIB;
// The folder itself going away (deleted, renamed, its file system unmounted).
constexpr std::uint32_t kSelfEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;
// In the parent: the folder's name made, removed or renamed to or from.
constexpr std::uint32_t kParentEvents = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ONLYDIR;

struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Identity&) const = default;
};

std::optional<Identity> identityOf(const std::filesystem::path& folder) {
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return Identity{st.st_dev, st.st_ino};
}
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
    auto watched = identityOf(watch.folder);
    int descriptor = inotify_add_watch(inotifyFd_, watch.folder.c_str(), kEvents | kSelfEvents);
    if (descriptor < 0 && watch.period.count() <= 0) {
        stop();
        return false;
    }
    // The parent tells when the folder is made again or another is moved
    // in its place; the mount table when a file system is mounted on it
    // (which no inotify event reports).
    const int parent = inotify_add_watch(inotifyFd_, watch.folder.parent_path().c_str(), kParentEvents);
    int mounts = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    thread_ = std::thread([this, descriptor, parent, mounts, watched, watch = std::move(watch),
                           onChange = std::move(onChange)]() mutable {
        alignas(inotify_event) char buffer[4096];
        const std::string folderName = watch.folder.filename().string();
        pollfd fds[3] = {{inotifyFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}, {mounts, POLLPRI, 0}};
        const nfds_t count = mounts >= 0 ? 3 : 2;
        const int timeout = watch.period.count() > 0 ? static_cast<int>(watch.period.count()) : -1;
        while (true) {
            int ready = poll(fds, count, timeout);
            if (ready < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (fds[1].revents) break;
            bool relevant = ready == 0;  // a period without events
            bool lookAgain = ready == 0 || descriptor < 0;
            if (count == 3 && fds[2].revents) {
                lookAgain = true;  // the mount table changed; read it to clear the event
                lseek(mounts, 0, SEEK_SET);
                while (read(mounts, buffer, sizeof buffer) > 0) {
                }
            }
            ssize_t n;
            while ((n = read(inotifyFd_, buffer, sizeof buffer)) > 0) {
                for (char* p = buffer; p < buffer + n;) {
                    auto* event = reinterpret_cast<inotify_event*>(p);
                    p += sizeof(inotify_event) + event->len;
                    if (event->wd == parent && parent >= 0) {
                        if (event->len && folderName == event->name) lookAgain = true;
                        continue;
                    }
                    if (event->wd != descriptor) continue;  // a watch given up before
                    if (event->mask & IN_IGNORED) descriptor = -1;  // the folder went away
                    if (event->mask & kSelfEvents) lookAgain = true;
                    if (event->len && watch.relevant(event->name)) relevant = true;
                }
            }
            // Watch the folder that is at the path now, not one that was
            // moved away or covered by a mount.
            if (lookAgain) {
                auto current = identityOf(watch.folder);
                if (current && (descriptor < 0 || current != watched)) {
                    if (descriptor >= 0) inotify_rm_watch(inotifyFd_, descriptor);
                    descriptor = inotify_add_watch(inotifyFd_, watch.folder.c_str(), kEvents | kSelfEvents);
                    watched = current;
                    if (descriptor >= 0) relevant = true;  // another folder: look at what it holds
                } else if (!current && descriptor >= 0 && watched) {
                    // Gone from the path (moved away): what is there is not ours.
                    inotify_rm_watch(inotifyFd_, descriptor);
                    descriptor = -1;
                    watched.reset();
                }
            }
            if (relevant) onChange();
        }
        if (mounts >= 0) close(mounts);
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
