#pragma once
// The synced key-value store on Linux: a folder that the user keeps in sync
// between computers with a tool of their choice (Syncthing, Nextcloud,
// Dropbox, a network share). "Signed in" means the folder is configured and
// exists. The files of the folder are described in SyncFolderFile.h: this
// computer writes only its own file and reads everyone's, taking per key
// the newest value.
//
// A folder that is missing (an unmounted share, a removed drive) or a file
// that is missing is "unavailable", never "every key removed": nothing is
// announced and what the store knew stays. What the store knows is also
// kept in a cache outside the folder, so it survives a launch with the
// folder missing. Changes made while the folder is missing, or whose write
// failed, are kept and written with the next synchronize() (the watch
// retries every so often), never marked as stored.
//
// Files in the folder are read only when they are regular files, opened
// without blocking (a FIFO there never holds anything up), and within the
// limits of stored JSON (nesting, size, time stamps; see SyncFolderFile.h).
// The old single-file format is read once: the original file is moved into
// this computer's file (only while no file of the current layout is there),
// and conflict copies of it, or the same file coming back, are ignored (a
// copy is kept aside). Entries that cannot be read are left out, the rest
// of their file is used, and a copy of the file is kept aside.
//
// Corrupt data is never renamed or deleted inside the folder (the sync tool
// would spread that to every computer as a deletion): a copy goes to the
// set-aside folder outside it, with one log line; our own file is then
// written anew, another computer's is skipped until it is readable again.
//
// Changes that arrive from elsewhere are seen by a watch on the folder,
// merged, and posted as notifications::cloudStoreDidChangeExternally with
// user info "reason" (0) and "changedKeys" (array of strings), on the
// thread that read the folder (the store's own, unless synchronous). Merging is by modification time, under the store's
// lock, so a local write made while a synchronize() was reading the folder
// is never rolled back nor announced as remote.
//
// Thread safety: every operation may be called from any thread. Unless
// synchronous, none of them waits on the folder (see Threading).

#include "dispatch/NotificationCenter.h"
#include "platform/CloudKeyValueStore.h"
#include "platform/linux/FileWatcher.h"
#include "platform/linux/SyncFolderFile.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace wordlark {

class FileCloudKeyValueStore final : public CloudKeyValueStore {
public:
    struct Options {
        std::string computerId;                 // names this computer's file; stable across launches
        std::filesystem::path stateDirectory;   // outside the synced folder: cache and set-aside copies
        // The clock of modification times (milliseconds since 1970);
        // tests replace it.
        std::function<std::int64_t()> now;
    };

    // Background (the application): every access to the folder runs on the
    // store's own thread, so that no caller (the main thread) ever waits on
    // a slow or hung share. Changes are then kept in memory (and the cache)
    // at once and written in the background; synchronize() starts a pass
    // and answers with what is known of the last one, as does isAvailable()
    // (false until the folder has been looked at); what the first look at a
    // folder finds beyond the cache is announced like a change from
    // elsewhere. Synchronous (command-line tools, tests): on the calling
    // thread, done when the call returns.
    enum class Threading { background, synchronous };

    // `beforeFolderAccess` (tests) runs on the thread that is about to
    // access the folder.
    FileCloudKeyValueStore(std::optional<std::filesystem::path> folder, NotificationCenter& center, Options options,
                           Threading threading = Threading::background,
                           std::function<void()> beforeFolderAccess = {});
    ~FileCloudKeyValueStore() override;

    bool isAvailable() override;
    std::optional<PropertyValue> objectForKey(std::string_view key) override;
    bool isRemoved(std::string_view key) override;
    void setObject(std::string_view key, const PropertyValue& value) override;
    void removeObjectForKey(std::string_view key) override;
    PropertyDictionary dictionaryRepresentation() override;
    // Reads every file of the folder, merges what is newer (announced like
    // remote changes) and writes this computer's file when it is behind.
    // False when the folder is unavailable or the write failed.
    bool synchronize() override;

    // Starts the watch of the folder (and a retry every `retryPeriod`).
    // False when there is no folder or (synchronous) no watch; in the
    // background the watch is set up on the folder thread, and a failure is
    // logged.
    bool startWatching(std::chrono::milliseconds retryPeriod = std::chrono::seconds(30));

    // Moves to another folder (nullopt: none) and reads it. The watch
    // stops: call startWatching() again. When synchronous nothing is
    // announced (the values of the new folder are not remote changes of the
    // old one); otherwise what the folder holds beyond the cache is. Call it
    // while the sync service is not observing.
    void setFolder(std::optional<std::filesystem::path> folder);

    // Whether a change has not reached this computer's file yet.
    bool hasUnwrittenChanges();

    // Waits until the folder thread has done everything asked of it so far
    // (at once when synchronous).
    void waitUntilIdle();

    const std::string& computerId() const { return options_.computerId; }
    std::filesystem::path ownFile();

private:
    struct Source {
        std::filesystem::file_time_type modified;
        std::uintmax_t size = 0;
    };

    void write(std::string_view key, const std::optional<PropertyValue>& value);
    // Runs `task` on the folder thread (or at once when synchronous).
    void onFolderThread(std::function<void()> task);
    void runFolderTasks();
    // Before any access to the folder: the folder when it is there (and
    // availability noted either way).
    std::optional<std::filesystem::path> folderToAccess();
    bool synchronizeNow();
    void announce(const std::vector<std::string>& changed);
    // Reads the folder's files and merges them; returns the changed keys.
    std::vector<std::string> readFolder(const std::filesystem::path& folder, bool& ownFileCurrent);
    bool writeOwnFile();
    void writeCache();
    void loadCache();
    // Logs once per state of the file that it is unreadable for `reason`
    // and what was done (`outcome`); keeps a copy of `text` (what was read)
    // in the set-aside folder when given.
    void setAsideCopy(const std::filesystem::path& file, const std::string* text, const std::string& reason,
                      const char* outcome);
    void migrateLegacyFile(const std::filesystem::path& folder);
    // Files of the old format already read once (their contents' hashes),
    // kept in the state folder.
    static std::string contentHash(std::string_view text);
    std::filesystem::path legacyRecordFile() const;
    bool legacySeen(const std::string& hash);
    void rememberLegacy(const std::string& hash);

    NotificationCenter& center_;
    const Options options_;
    const bool synchronous_;
    const std::function<void()> beforeFolderAccess_;
    std::mutex mutex_;  // guards everything below
    std::optional<std::filesystem::path> folder_;
    syncfolder::Entries merged_;
    std::uint64_t version_ = 0;         // bumped by every change of merged_
    std::uint64_t writtenVersion_ = 0;  // what this computer's file holds
    std::uint64_t cachedVersion_ = 0;
    std::uint64_t generation_ = 0;      // bumped by every setFolder
    std::map<std::string, Source, std::less<>> setAside_;  // unreadable files already copied aside
    std::optional<std::string> legacyPending_;  // the hash of the old-format file to move once our file is written
    bool legacyRecordLoaded_ = false;
    std::set<std::string> legacySeen_;
    bool failing_ = false;  // the last write of our file failed (and was logged)
    std::optional<bool> available_;  // whether the folder was there when last looked at
    std::mutex writeMutex_;  // one writer of our file at a time, newest snapshot last
    std::mutex cacheMutex_;  // the same for the cache (never held while the folder is accessed)
    FileWatcher watcher_;

    std::mutex tasksMutex_;  // guards the folder thread's work
    std::condition_variable tasksChanged_;
    std::deque<std::function<void()>> tasks_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread folderThread_;
};

}  // namespace wordlark
