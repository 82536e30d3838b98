/*
 * Keeps settings in step between computers through a shared folder, where this computer writes one
 * file of its own and merges what it finds in the others. The merged state lives in memory,
 * removals included, and counters record how far the own file and a local cache lag behind it.
 * Getters answer from memory; a change goes to memory and cache first and to the folder later.
 * Folder work runs in order on one thread, or inline in synchronous mode. A synchronisation reads
 * and merges, then writes, then retires a file in the old format, and announces changed keys last.
 */
#include "platform/linux/FileCloudKeyValueStore.h"

#include "common/Log.h"
#include "platform/linux/FileUtil.h"

#include <cstdio>
#include <sys/stat.h>

namespace wordlark {

namespace fs = std::filesystem;
using syncfolder::Entries;
using syncfolder::Entry;

namespace {

std::int64_t systemMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Whole milliseconds since the epoch, the unit of the entries' dates: 5 s and 250000000 ns give
// 5250. A file that cannot be looked up counts as dated 0, older than any entry with a real date.
std::int64_t modifiedMilliseconds(const fs::path& file) {
    struct stat st {};
    if (stat(file.c_str(), &st) != 0) return 0;
    return std::int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

// FNV-1a: a stable short name for the cache of one folder.
std::string folderHash(const fs::path& folder) {
    std::uint64_t hash = 14695981039346656037ull;
    // The unsigned char matters: a plain char above 0x7f could be negative and would then flip the
    // upper bits of the hash too.
    for (unsigned char c : folder.string()) hash = (hash ^ c) * 1099511628211ull;
    // Sixteen hexadecimal digits for 64 bits, padded with zeros, and the closing NUL.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

bool folderExists(const std::optional<fs::path>& folder) {
    std::error_code ec;
    return folder && fs::is_directory(*folder, ec);
}

// Values of the keys that differ between two states, by value only (a
// newer entry with the same value is no change).
std::vector<std::string> changedValues(const Entries& before, const Entries& after) {
    std::vector<std::string> changed;
    for (const auto& [key, entry] : after) {
        auto it = before.find(key);
        // A missing key and a removed one both compare as "no value". So a removal that arrives
        // for a key never known here is not reported, while one for a key that had a value is.
        std::optional<PropertyValue> old = it == before.end() ? std::nullopt : it->second.value;
        if (old != entry.value) changed.push_back(key);
    }
    return changed;
}

}  // namespace

FileCloudKeyValueStore::FileCloudKeyValueStore(std::optional<fs::path> folder, NotificationCenter& center,
                                               Options options, Threading threading,
                                               std::function<void()> beforeFolderAccess)
    : center_(center),
      options_([&] {
          if (!options.now) options.now = systemMilliseconds;
          return std::move(options);
      }()),
      synchronous_(threading == Threading::synchronous),
      beforeFolderAccess_(std::move(beforeFolderAccess)) {
    // Started in the body, when all members the thread uses have been constructed, and before
    // setFolder queues its first tasks.
    if (!synchronous_) folderThread_ = std::thread([this] { runFolderTasks(); });
    setFolder(std::move(folder));
}

FileCloudKeyValueStore::~FileCloudKeyValueStore() {
    if (folderThread_.joinable()) {
        {
            std::lock_guard lock(tasksMutex_);
            stopping_ = true;  // after the tasks asked for: a last write is not dropped
        }
        // The thread leaves its loop only once the queue is empty, so the join below can last as
        // long as the folder work still waiting. The watcher is stopped after it because one of
        // those tasks may still start the watch.
        tasksChanged_.notify_all();
        folderThread_.join();
    }
    watcher_.stop();  // what it asks for now is not done
}

// Runs the task on the calling thread in synchronous mode, otherwise queues it. Callers must not
// hold mutex_ here, since the tasks lock it themselves. A queued task may run after the folder has
// changed, which is why tasks ask for the current folder instead of relying on an earlier one.
void FileCloudKeyValueStore::onFolderThread(std::function<void()> task) {
    if (synchronous_) {
        task();
        return;
    }
    {
        std::lock_guard lock(tasksMutex_);
        tasks_.push_back(std::move(task));
    }
    tasksChanged_.notify_all();
}

void FileCloudKeyValueStore::runFolderTasks() {
    std::unique_lock lock(tasksMutex_);
    while (true) {
        tasksChanged_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (tasks_.empty()) return;  // stopping, and nothing left
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        // The task has left the queue but is not finished; without this flag waitUntilIdle would
        // take the empty queue for idleness.
        busy_ = true;
        // Released while the task runs, so that other threads, and the task itself, can queue more
        // work.
        lock.unlock();
        task();
        lock.lock();
        busy_ = false;
        // The same condition variable serves waitUntilIdle, which needs to hear that a task has
        // ended.
        tasksChanged_.notify_all();
    }
}

// Returns at once in synchronous mode, where there is no thread to wait for. Not to be called from
// a folder task: busy_ stays true until that task returns, so the wait would not end.
void FileCloudKeyValueStore::waitUntilIdle() {
    std::unique_lock lock(tasksMutex_);
    tasksChanged_.wait(lock, [this] { return !folderThread_.joinable() || (tasks_.empty() && !busy_); });
}

// The gate before folder access: runs the hook, checks that the folder is there and records the
// answer for isAvailable. The hook and the check run without mutex_, so a slow network or sync
// folder does not hold up callers that only read values.
std::optional<fs::path> FileCloudKeyValueStore::folderToAccess() {
    if (beforeFolderAccess_) beforeFolderAccess_();
    std::optional<fs::path> folder;
    {
        std::lock_guard lock(mutex_);
        folder = folder_;
    }
    const bool exists = folderExists(folder);
    std::lock_guard lock(mutex_);
    available_ = exists;
    return exists ? folder : std::nullopt;
}

fs::path FileCloudKeyValueStore::ownFile() {
    std::lock_guard lock(mutex_);
    return folder_ ? *folder_ / syncfolder::ownFileName(options_.computerId) : fs::path();
}

// Switches to another folder, or to none for an empty path. The state of the old folder is dropped
// and the new folder's cache is loaded before this returns, so values known from earlier can be
// read at once; the folder itself is looked at in a queued task.
void FileCloudKeyValueStore::setFolder(std::optional<fs::path> folder) {
    onFolderThread([this] { watcher_.stop(); });  // the watch is set up and ended there
    {
        std::lock_guard lock(mutex_);
        folder_ = folder && !folder->empty() ? std::move(folder) : std::nullopt;
        merged_.clear();
        version_ = writtenVersion_ = cachedVersion_ = 0;
        setAside_.clear();
        legacyPending_.reset();
        available_.reset();  // not known before the new folder has been looked at
        ++generation_;       // what is being read of the old folder is not merged
    }
    loadCache();
    onFolderThread([this] {
        if (auto current = folderToAccess()) {
            bool ownFileCurrent = false;
            auto changed = readFolder(*current, ownFileCurrent);
            // Also true when there is no own file yet, so a new computer gets its file even with
            // nothing to store.
            if (!ownFileCurrent) writeOwnFile();
            migrateLegacyFile(*current);
            // A caller that did not wait for the folder learns what it
            // holds beyond the cache like any change from elsewhere.
            if (!synchronous_) announce(changed);
        }
        writeCache();
    });
}

// Without synchronous mode this is the result of the last folder access, and false until the first
// one; the disk is not touched.
bool FileCloudKeyValueStore::isAvailable() {
    std::lock_guard lock(mutex_);
    if (!synchronous_) return available_.value_or(false);
    return folderExists(folder_);
}

// Called with no lock held, so an observer that runs during the post can read values from this
// store.
void FileCloudKeyValueStore::announce(const std::vector<std::string>& changed) {
    if (changed.empty()) return;
    PropertyArray keys(changed.begin(), changed.end());
    center_.post(notifications::cloudStoreDidChangeExternally, this,
                 {{"reason", PropertyValue(0)}, {"changedKeys", PropertyValue(std::move(keys))}});
}

// A removed key and one never seen both give nullopt; isRemoved tells them apart.
std::optional<PropertyValue> FileCloudKeyValueStore::objectForKey(std::string_view key) {
    std::lock_guard lock(mutex_);
    auto it = merged_.find(key);
    if (it == merged_.end()) return std::nullopt;
    return it->second.value;
}

bool FileCloudKeyValueStore::isRemoved(std::string_view key) {
    std::lock_guard lock(mutex_);
    auto it = merged_.find(key);
    return it != merged_.end() && !it->second.value;
}

// Removed keys stay in merged_ as entries without a value and are left out here.
PropertyDictionary FileCloudKeyValueStore::dictionaryRepresentation() {
    std::lock_guard lock(mutex_);
    PropertyDictionary values;
    for (const auto& [key, entry] : merged_) {
        if (entry.value) values.emplace(key, *entry.value);
    }
    return values;
}

bool FileCloudKeyValueStore::hasUnwrittenChanges() {
    std::lock_guard lock(mutex_);
    return writtenVersion_ < version_;
}

// Shared by setting and removing; a removal is an entry without a value, kept so that it can win
// over older values in other computers' files. Removing a key never seen still records such an
// entry.
void FileCloudKeyValueStore::write(std::string_view key, const std::optional<PropertyValue>& value) {
    {
        std::lock_guard lock(mutex_);
        auto it = merged_.find(key);
        // An equal value keeps its old date. Dating it anew would cause needless writes and could
        // let it beat a real change made elsewhere in between.
        if (it != merged_.end() && it->second.value == value) return;
        // Later than anything this computer has seen for the key, even with
        // a clock behind the other computers'.
        std::int64_t modified = options_.now();
        // With the clock at 1000 and a known entry dated 5000, the new one is dated 5001.
        if (it != merged_.end()) modified = std::max(modified, it->second.modified + 1);
        merged_.insert_or_assign(std::string(key), Entry{modified, options_.computerId, value});
        ++version_;
    }
    // The cache is written on the calling thread, so the change is kept locally even while the
    // folder is absent or its task still waits.
    writeCache();
    onFolderThread([this] {
        // Three quick changes queue three tasks; if the first runs after all three, it writes them
        // together and the other two find nothing to do.
        if (hasUnwrittenChanges()) writeOwnFile();  // one write for a run of changes
    });
}

void FileCloudKeyValueStore::setObject(std::string_view key, const PropertyValue& value) { write(key, value); }

void FileCloudKeyValueStore::removeObjectForKey(std::string_view key) { write(key, std::nullopt); }

// In synchronous mode the result is that of this very call. Otherwise the work is only queued, and
// the result describes an earlier access.
bool FileCloudKeyValueStore::synchronize() {
    if (synchronous_) return synchronizeNow();
    onFolderThread([this] { synchronizeNow(); });
    std::lock_guard lock(mutex_);
    return available_.value_or(false) && !failing_;  // as of the last access
}

bool FileCloudKeyValueStore::synchronizeNow() {
    auto folder = folderToAccess();
    if (!folder) return false;
    bool ownFileCurrent = false;
    auto changed = readFolder(*folder, ownFileCurrent);
    bool written = true;
    // Written after reading, so the own file carries the merged state and not just this computer's
    // changes. If nothing needs writing, the call still counts as successful.
    if (!ownFileCurrent || hasUnwrittenChanges()) written = writeOwnFile();
    migrateLegacyFile(*folder);
    writeCache();
    // Last, when the new state has been offered to both the own file and the cache.
    announce(changed);
    return written;
}

// Reads and decodes without holding mutex_, then merges everything in one locked step at the end.
// Returns the keys whose values changed; ownFileCurrent tells the caller whether the own file can
// stay as it is.
std::vector<std::string> FileCloudKeyValueStore::readFolder(const fs::path& folder, bool& ownFileCurrent) {
    std::uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        // Remembered to notice at the merge that setFolder has run while the files were being
        // read.
        generation = generation_;
    }
    const std::string ownName = syncfolder::ownFileName(options_.computerId);
    std::vector<Entries> sources;
    std::optional<Entries> own;
    std::optional<std::string> legacyHash;
    struct Legacy {
        fs::path path;
        std::string text;
        std::string hash;
    };
    std::optional<Legacy> legacy;
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(folder, ec)) {
        const std::string name = item.path().filename().string();
        if (!syncfolder::isSourceFileName(name) || item.is_directory(ec)) continue;
        // Only regular files are opened, without blocking: a FIFO or a
        // device here must not hold anything up.
        auto text = readStoredFile(item.path());
        if (!text) {
            if (text.error().kind == FileReadError::Kind::missing) continue;  // gone meanwhile
            setAsideCopy(item.path(), nullptr, "unreadable (" + text.error().message + ")", "ignored it");
            continue;
        }
        int skipped = 0;
        auto entries = syncfolder::decodeEntries(*text, &skipped);
        if (!entries && syncfolder::isLegacyFormat(*text)) {
            // The single shared file of earlier versions. Its values are
            // dated by the file's time, so it is read only to move it into
            // the current layout, once: a conflict copy of it, or the file
            // coming back after a computer moved it, would date old values
            // anew and bring them back on every computer.
            const std::string hash = contentHash(*text);
            if (name == syncfolder::kLegacyFileName && !legacySeen(hash)) {
                legacy = Legacy{item.path(), std::move(*text), hash};
            } else {
                // Content already dealt with is only logged; content not seen before is also
                // copied, and its hash recorded so that this happens once.
                setAsideCopy(item.path(), legacySeen(hash) ? nullptr : &*text,
                             "a copy in the format of earlier versions", "ignored it");
                rememberLegacy(hash);
            }
            continue;
        }
        if (!entries) {
            // A sync tool that writes in place can leave a file half
            // written for a moment: keep a copy, use nothing of it, and
            // look again at the next change.
            setAsideCopy(item.path(), &*text, "unreadable (" + entries.error().message + ")", "ignored it");
            continue;
        }
        if (skipped > 0) {
            setAsideCopy(item.path(), &*text, std::to_string(skipped) + " unreadable entr" + (skipped == 1 ? "y" : "ies"),
                         "used the rest");
        }
        // Has to come before the next line, which moves the entries away.
        if (name == ownName) own = *entries;
        sources.push_back(std::move(*entries));
    }
    if (legacy) {
        // Once a file of the current layout is there, some computer has
        // moved the old file's values into it already.
        auto entries = syncfolder::decodeLegacy(legacy->text, modifiedMilliseconds(legacy->path));
        if (sources.empty() && entries) {
            sources.push_back(std::move(*entries));
            // Only noted here: the hash becomes pending below, once it is certain that the folder
            // is still the same one.
            legacyHash = legacy->hash;
        } else {
            setAsideCopy(legacy->path, &legacy->text, "the format of earlier versions, moved into the current one before",
                         "ignored it");
            rememberLegacy(legacy->hash);
        }
    }

    std::lock_guard lock(mutex_);
    if (generation != generation_) {
        ownFileCurrent = true;  // another folder meanwhile: nothing of this one is merged or written
        return {};
    }
    if (legacyHash) legacyPending_ = *legacyHash;
    const Entries before = merged_;
    for (const auto& source : sources) {
        // Counts up once for each source that brought something newer, however many keys it
        // changed; a source with nothing new leaves the counter alone.
        if (!syncfolder::mergeNewer(merged_, source).empty()) ++version_;
    }
    // Compares whole entries, dates included. If the own file holds {a} and another brings b, the
    // merged {a, b} differs and the file is written; at the next look both are equal. Without this
    // test each synchronisation would write the file again.
    ownFileCurrent = own && *own == merged_;
    if (ownFileCurrent) writtenVersion_ = version_;
    return changedValues(before, merged_);
}

// Writes the whole merged state, not only the changes. The snapshot is taken with writeMutex_
// already held, so two writes cannot finish in the wrong order and leave the older state in the
// file. mutex_ is taken inside writeMutex_; the opposite order elsewhere could deadlock.
bool FileCloudKeyValueStore::writeOwnFile() {
    std::lock_guard writing(writeMutex_);
    if (!folderToAccess()) return false;
    Entries snapshot;
    std::uint64_t version;
    std::optional<fs::path> folder;
    {
        std::lock_guard lock(mutex_);
        snapshot = merged_;
        // Taken together with the snapshot. If a change raises version_ from 7 to 8 during the
        // write, only 7 is recorded as written and hasUnwrittenChanges stays true.
        version = version_;
        folder = folder_;
    }
    if (!folder) return false;
    const auto path = *folder / syncfolder::ownFileName(options_.computerId);
    // The folder is not created: if it vanished since the check, as when a drive is unmounted, the
    // write fails instead of making a stray folder in its place.
    auto written = writeFileAtomically(path, syncfolder::encodeEntries(options_.computerId, snapshot), 0644,
                                       /*createFolders=*/false);
    std::lock_guard lock(mutex_);
    if (written) {
        writtenVersion_ = std::max(writtenVersion_, version);
    } else if (!failing_) {
        logLine("could not write the synced settings file ", path.string(), ": ", written.error().message,
                "; retrying later");
    }
    // Limits the log to the first failure in a row; a successful write arms it again.
    failing_ = !written;
    return written.ok();
}

// Lets values be read before the folder has been looked at, or while it is missing. No cache, or
// one that cannot be decoded, is no error: the store then begins with what the folder holds.
void FileCloudKeyValueStore::loadCache() {
    std::optional<fs::path> folder;
    {
        std::lock_guard lock(mutex_);
        folder = folder_;
    }
    if (!folder || options_.stateDirectory.empty()) return;
    auto text = readWholeFile(options_.stateDirectory / ("cache-" + folderHash(*folder) + ".json"));
    if (!text) return;
    auto entries = syncfolder::decodeEntries(*text);
    if (!entries) return;
    std::lock_guard lock(mutex_);
    // Raising version_ makes the cached entries count as unwritten until the own file is found to
    // hold them, so changes made while the folder was absent reach it later.
    if (!syncfolder::mergeNewer(merged_, *entries).empty()) ++version_;
    cachedVersion_ = version_;
}

void FileCloudKeyValueStore::writeCache() {
    Entries snapshot;
    std::uint64_t version;
    std::optional<fs::path> folder;
    {
        std::lock_guard lock(mutex_);
        // At version 0 the equal counters mean nothing has been stored yet, not that the cache is
        // up to date, so the cache is written even for an empty state.
        if (cachedVersion_ == version_ && version_ != 0) return;
        snapshot = merged_;
        version = version_;
        folder = folder_;
    }
    if (!folder || options_.stateDirectory.empty()) return;
    std::lock_guard writing(cacheMutex_);
    if (writeFileAtomically(options_.stateDirectory / ("cache-" + folderHash(*folder) + ".json"),
                            syncfolder::encodeEntries(options_.computerId, snapshot), 0600)) {
        std::lock_guard lock(mutex_);
        cachedVersion_ = std::max(cachedVersion_, version);
    }
}

// Logs a file that was ignored or only partly used and, when its text is given, keeps a copy of
// it. Without a text there is only the log line.
void FileCloudKeyValueStore::setAsideCopy(const fs::path& file, const std::string* text, const std::string& reason,
                                          const char* outcome) {
    std::error_code ec;
    Source seen{fs::last_write_time(file, ec), text ? text->size() : 0};
    const std::string name = file.filename().string();
    {
        std::lock_guard lock(mutex_);
        auto it = setAside_.find(name);
        // The same file is met again at every synchronisation. The same time and size as last time
        // mean it has been handled; a file that grew from 120 to 121 bytes is reported anew.
        if (it != setAside_.end() && it->second.modified == seen.modified && it->second.size == seen.size) return;
        setAside_.insert_or_assign(name, seen);
    }
    if (!text) {
        logLine("synced settings file ", file.string(), ": ", reason, "; ", outcome);
        return;
    }
    // The copy is made of what was read: the file is not opened again.
    const fs::path aside = asidePathFor(options_.stateDirectory / "SetAside" / name, "corrupt");
    auto kept = writeFileAtomically(aside, *text, 0600);
    if (!kept) {
        logLine("synced settings file ", file.string(), ": ", reason, "; ", outcome, " (no copy: ",
                kept.error().message, ")");
    } else {
        logLine("synced settings file ", file.string(), ": ", reason, "; ", outcome, " and kept a copy as ",
                aside.string());
    }
}

// Identifies a file in the old format by its content, so it is recognised under another name or
// with another date. The result is hexadecimal digits only and so fits on one line of the record
// file.
std::string FileCloudKeyValueStore::contentHash(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash));
    return out;
}

fs::path FileCloudKeyValueStore::legacyRecordFile() const { return options_.stateDirectory / "migrated-legacy"; }

bool FileCloudKeyValueStore::legacySeen(const std::string& hash) {
    std::lock_guard lock(mutex_);
    if (!legacyRecordLoaded_) {
        // Set before reading, so the record is tried once per run; if it cannot be read, the set
        // begins empty.
        legacyRecordLoaded_ = true;
        if (!options_.stateDirectory.empty()) {
            if (auto text = readStoredFile(legacyRecordFile())) {
                std::size_t start = 0;
                while (start < text->size()) {
                    auto end = text->find('\n', start);
                    // A last line without a line break still counts: "ab\ncd" gives "ab" from 0 to
                    // 2 and "cd" from 3 to 5. Blank lines are passed over.
                    if (end == std::string::npos) end = text->size();
                    if (end > start) legacySeen_.insert(text->substr(start, end - start));
                    start = end + 1;
                }
            }
        }
    }
    return legacySeen_.count(hash) != 0;
}

void FileCloudKeyValueStore::rememberLegacy(const std::string& hash) {
    // legacySeen locks mutex_ itself, so it is called before the lock below. It also loads the
    // record first; otherwise writing the set back would drop the hashes of earlier runs.
    if (legacySeen(hash) || options_.stateDirectory.empty()) return;
    std::string text;
    {
        std::lock_guard lock(mutex_);
        legacySeen_.insert(hash);
        for (const auto& seen : legacySeen_) text += seen + "\n";
    }
    writeFileAtomically(legacyRecordFile(), text, 0600);
}

// Retires the old shared file whose values were merged: copy it, record its hash, then remove it.
// Every early return leaves the file in the folder.
void FileCloudKeyValueStore::migrateLegacyFile(const fs::path& folder) {
    std::string hash;
    {
        std::lock_guard lock(mutex_);
        if (!legacyPending_ || writtenVersion_ < version_) return;  // not before our file holds its values
        hash = *legacyPending_;
        legacyPending_.reset();
    }
    const fs::path legacy = folder / syncfolder::kLegacyFileName;
    auto text = readStoredFile(legacy);
    // Read again and compared with what was merged, because a computer still using the old format
    // may have written new values since.
    if (!text || contentHash(*text) != hash) return;  // changed meanwhile: read again first
    const fs::path aside = asidePathFor(options_.stateDirectory / "SetAside" / syncfolder::kLegacyFileName, "migrated");
    if (!writeFileAtomically(aside, *text, 0600)) return;  // keep reading it rather than lose it
    // Recorded before the removal, so that the file is recognised if a sync tool brings it back.
    rememberLegacy(hash);
    std::error_code ec;
    fs::remove(legacy, ec);
    logLine("moved the synced settings of ", legacy.string(), " into ",
            syncfolder::ownFileName(options_.computerId), "; the old file is kept as ", aside.string());
}

// In synchronous mode returns whether the watch began. Otherwise true only means that a folder is
// set and the start is queued; a failure then shows up in the log.
bool FileCloudKeyValueStore::startWatching(std::chrono::milliseconds retryPeriod) {
    std::optional<fs::path> folder;
    {
        std::lock_guard lock(mutex_);
        folder = folder_;
    }
    if (!folder) return false;
    // Holds its own copies of the folder and period, since it may run after this method has
    // returned.
    auto start = [this, folder = *folder, retryPeriod] {
        return watcher_.start(FileWatcher::FolderWatch{folder, syncfolder::isSourceFileName, retryPeriod},
                              [this] { synchronize(); });  // on the folder thread, unless synchronous
    };
    if (synchronous_) return start();
    // Setting up the watch looks the folder up: on the folder thread too.
    onFolderThread([this, start, folder = *folder] {
        if (!start()) logLine("cannot watch the synced folder ", folder.string(), " for changes");
        // Runs even if the watch could not be started, so the folder is still read once.
        synchronizeNow();  // what changed before the watch began
    });
    return true;
}

}  // namespace wordlark
