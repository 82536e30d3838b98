/*
 * Keeps preference values in memory and in step with a file, by way of a set of pending changes. A
 * write records its change there, flush() has the file apply the whole set, and the dictionary
 * that comes back replaces the values in memory. The set is emptied only once the file reports
 * success. The mutex is taken here just to swap values_; the pending set and the two flags are
 * used without it, so writes and reloads must share one queue.
 */
#include "platform/linux/FileDefaultsStore.h"

#include "common/Log.h"

namespace wordlark {

FileDefaultsStore::FileDefaultsStore(std::filesystem::path file, NotificationCenter& center)
    : MemoryDefaultsStore(center), file_(std::move(file)) {
    auto values = file_.load(&unreadable_);
    std::lock_guard lock(mutex_);
    values_ = std::move(values);
}

FileDefaultsStore::~FileDefaultsStore() {
    stopWatching();
    // Runs after the watch is stopped, while file_ and pending_ still exist.
    if (!pending_.empty()) flush();  // a last try: what stays pending now is lost
}

PropertyDictionary FileDefaultsStore::flush() {
    auto result = file_.update(pending_, dictionaryRepresentation());
    if (result.written) {
        if (failing_) logLine("preferences written again to ", file_.path().string());
        failing_ = false;
        pending_.clear();
    } else if (!failing_) {
        failing_ = true;
        logLine("could not write preferences to ", file_.path().string(), ": ", result.written.error().message,
                "; the changes are kept and written with the next write");
    }
    return std::move(result.values);
}

void FileDefaultsStore::setObject(std::string_view key, std::optional<PropertyValue> value) {
    // A removal is stored as an empty optional, not erased, so it can be retried too. Setting a
    // key twice while writes fail leaves only the later value to write.
    pending_.insert_or_assign(std::string(key), std::move(value));
    auto values = flush();
    {
        // The file work is already done here, so readers wait only for the move.
        std::lock_guard lock(mutex_);
        values_ = std::move(values);
    }
    postDidChange();
}

bool FileDefaultsStore::synchronize() {
    if (!pending_.empty()) replaceAll(flush());
    return pending_.empty();
}

void FileDefaultsStore::reload() {
    if (!pending_.empty()) {
        replaceAll(flush());
        return;
    }
    auto values = file_.read();
    if (values) {
        unreadable_ = false;
        replaceAll(std::move(values.value()));
    } else if (values.error().isUnreadable()) {
        // Not a reset: what we hold stays, and nothing is written over it.
        if (!unreadable_) {
            logLine("cannot read the settings file ", file_.path().string(), " (", values.error().message,
                    "); keeping the settings in use");
        }
        unreadable_ = true;
    } else if (values.error().isMissing()) {
        // Deleted from outside: keep what we have and write it back.
        if (!dictionaryRepresentation().empty()) file_.writeAll(dictionaryRepresentation());
    } else {
        // The unusable file is replaced only once setAside() has succeeded; otherwise it stays as
        // it is.
        if (file_.setAside(values.error().message)) file_.writeAll(dictionaryRepresentation());
    }
}

bool FileDefaultsStore::startWatching(dispatch::Queue& mainQueue) {
    bool started = watcher_.start(file_.path(), [this, &mainQueue] {
        // The callback only queues the reload, because pending_ and the flags have no lock of
        // their own.
        mainQueue.async(lifetime_.guard([this] { reload(); }));
    });
    if (!started) logLine("cannot watch ", file_.path().parent_path().string(), " for preference changes");
    return started;
}

}  // namespace wordlark
