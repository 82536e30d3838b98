#pragma once
// The synced key-value store on Linux: a typed JSON file
// ("wordlark-settings.json") in a folder that the user keeps in sync between
// computers with a tool of their choice (Syncthing, Nextcloud, a network
// share). "Signed in" means the folder is configured and exists.
//
// Changes that arrive from elsewhere (the sync tool replacing the file) are
// seen by a file watch, compared with what this process last knew, and
// posted as notifications::cloudStoreDidChangeExternally with user info
// "reason" (0) and "changedKeys" (array of strings), on the watcher's
// thread. Writes re-read the file under a lock and change only their key,
// so a concurrent remote change of another key is never lost.
//
// Thread safety: every operation may be called from any thread.

#include "dispatch/NotificationCenter.h"
#include "platform/CloudKeyValueStore.h"
#include "platform/linux/FileWatcher.h"
#include "platform/linux/PropertyFile.h"

#include <filesystem>
#include <mutex>
#include <optional>

namespace wordlark {

class FileCloudKeyValueStore final : public CloudKeyValueStore {
public:
    static constexpr const char* kFileName = "wordlark-settings.json";

    FileCloudKeyValueStore(std::optional<std::filesystem::path> folder, NotificationCenter& center);
    ~FileCloudKeyValueStore() override;

    bool isAvailable() override;
    std::optional<PropertyValue> objectForKey(std::string_view key) override;
    void setObject(std::string_view key, const PropertyValue& value) override;
    void removeObjectForKey(std::string_view key) override;
    PropertyDictionary dictionaryRepresentation() override;
    // Reads the file again; changes found are announced like remote ones.
    bool synchronize() override;

    // Starts the file watch. False when there is no folder or no watch.
    bool startWatching();

    // Moves to another folder (nullopt: none) and reads its file. The watch
    // stops: call startWatching() again. Nothing is announced: the values of
    // the new folder are not remote changes of the old one. Call it while
    // the sync service is not observing.
    void setFolder(std::optional<std::filesystem::path> folder);

private:
    void write(std::string_view key, const std::optional<PropertyValue>& value);

    std::optional<std::filesystem::path> folder_;
    std::optional<PropertyFile> file_;
    NotificationCenter& center_;
    std::mutex mutex_;
    PropertyDictionary values_;  // what this process last saw or wrote
    FileWatcher watcher_;
};

}  // namespace wordlark
