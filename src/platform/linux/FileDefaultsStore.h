#pragma once
// The preference store as a typed JSON file
// ($XDG_CONFIG_HOME/wordlark/preferences.json), see PropertyFile for how
// writes survive concurrent writers and corrupt files.
//
// A change whose write fails (disk full, read-only folder, no lock) stays
// visible in memory and pending: every later write, reload and
// synchronize() writes all pending changes again (and the destructor makes
// a last try), so a later successful write never drops an earlier failed
// one. A run of failures is logged once.
//
// A file that cannot be read (no permission) is not reset: the store
// starts from defaults in memory, logs why, and writes nothing over the
// file (changes stay pending) until it can be read again.
//
// Changes written by other processes (wordlarkctl, an editor) are noticed by
// a file watch (startWatching) and posted as defaults-changed on the main
// queue.
//
// Thread safety: reads from any thread; writes and reloads on the main
// queue.

#include "dispatch/Lifetime.h"
#include "dispatch/Queue.h"
#include "platform/linux/FileWatcher.h"
#include "platform/linux/PropertyFile.h"
#include "preferences/MemoryDefaultsStore.h"

#include <filesystem>

namespace wordlark {

class FileDefaultsStore final : public MemoryDefaultsStore {
public:
    FileDefaultsStore(std::filesystem::path file, NotificationCenter& center);
    ~FileDefaultsStore() override;

    void setObject(std::string_view key, std::optional<PropertyValue> value) override;
    // Writes the pending changes; true when nothing is left unwritten.
    bool synchronize() override;

    // Watches the file for changes by other processes; each change reloads
    // the store on `mainQueue` and posts defaults-changed when a value
    // differs. False when the watch could not be set up.
    bool startWatching(dispatch::Queue& mainQueue);
    void stopWatching() { watcher_.stop(); }

    // Reads the file again (what the watch does on a change).
    void reload();

    const std::filesystem::path& file() const { return file_.path(); }
    bool hasPendingChanges() const { return !pending_.empty(); }

private:
    // Writes the pending changes over what is on disk; returns the values
    // the store holds afterwards.
    PropertyDictionary flush();

    PropertyFile file_;
    PropertyFile::Changes pending_;
    bool failing_ = false;  // the last write failed (and was logged)
    bool unreadable_ = false;  // the file could not be read (no permission…), last we looked
    FileWatcher watcher_;
    dispatch::Lifetime lifetime_;  // last: dies first
};

}  // namespace wordlark
