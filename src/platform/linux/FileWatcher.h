#pragma once
// Watches a folder, or one file in it, for changes made by anyone (written
// in place, replaced by rename, created, deleted, or its permissions
// changed), with inotify.
//
// The watch follows the path, not the folder that was there when it began:
// when the folder is deleted and made again, another is moved into its
// place, or a file system is mounted on it or unmounted from it (seen in
// the mount table, which no inotify event reports), the folder now at the
// path is watched and the callback runs to look at what it holds.
//
// Threading: the callback runs on the watcher's own thread; it must be
// quick or at least not block for long (it holds up the next event).
// stop() (and the destructor) return only after the last callback has
// finished.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>
#include <thread>

namespace wordlark {

class FileWatcher {
public:
    struct FolderWatch {
        std::filesystem::path folder;
        // Which file names count; every change of such a file calls back.
        std::function<bool(std::string_view name)> relevant;
        // When positive: call back also after each such period without an
        // event, and set the watch up again when the folder was missing or
        // went away (an unmounted share comes back). The folder is never
        // made.
        std::chrono::milliseconds period{0};
    };

    FileWatcher() = default;
    ~FileWatcher() { stop(); }
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    // Watches one file. Creates its folder when missing. False when the
    // watch could not be set up.
    bool start(const std::filesystem::path& file, std::function<void()> onChange);
    // Watches a folder. False when inotify is unusable, or (without a
    // period) when the folder cannot be watched.
    bool start(FolderWatch watch, std::function<void()> onChange);
    void stop();
    bool isRunning() const { return thread_.joinable(); }

private:
    int inotifyFd_ = -1;
    int wakeFd_ = -1;
    std::thread thread_;
};

}  // namespace wordlark
