#include "platform/linux/FileCloudKeyValueStore.h"

namespace wordlark {

FileCloudKeyValueStore::FileCloudKeyValueStore(std::optional<std::filesystem::path> folder,
                                               NotificationCenter& center)
    : center_(center) {
    setFolder(std::move(folder));
}

void FileCloudKeyValueStore::setFolder(std::optional<std::filesystem::path> folder) {
    watcher_.stop();
    {
        std::lock_guard lock(mutex_);
        folder_ = std::move(folder);
        file_.reset();
        values_.clear();
        if (folder_ && !folder_->empty()) file_.emplace(*folder_ / kFileName);
    }
    if (isAvailable()) {
        PropertyDictionary loaded = file_->load();
        std::lock_guard lock(mutex_);
        values_ = std::move(loaded);
    }
}

FileCloudKeyValueStore::~FileCloudKeyValueStore() { watcher_.stop(); }

bool FileCloudKeyValueStore::isAvailable() {
    std::error_code ec;
    return file_ && std::filesystem::is_directory(*folder_, ec);
}

std::optional<PropertyValue> FileCloudKeyValueStore::objectForKey(std::string_view key) {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

void FileCloudKeyValueStore::write(std::string_view key, const std::optional<PropertyValue>& value) {
    if (!isAvailable()) return;
    std::lock_guard lock(mutex_);
    bool written = false;
    file_->update(key, value, values_, written);
    // Only our own key counts as known: remote changes of other keys that
    // the file holds now are announced when the watch (or synchronize)
    // compares the file with what we knew.
    applyChange(values_, key, value);
}

void FileCloudKeyValueStore::setObject(std::string_view key, const PropertyValue& value) { write(key, value); }

void FileCloudKeyValueStore::removeObjectForKey(std::string_view key) { write(key, std::nullopt); }

PropertyDictionary FileCloudKeyValueStore::dictionaryRepresentation() {
    std::lock_guard lock(mutex_);
    return values_;
}

bool FileCloudKeyValueStore::synchronize() {
    if (!isAvailable()) return false;
    PropertyDictionary fresh;
    std::string error;
    auto outcome = file_->read(fresh, error);
    if (outcome == PropertyFile::ReadOutcome::corrupt) return false;  // a sync tool may be mid-write
    PropertyArray changed;
    {
        std::lock_guard lock(mutex_);
        for (auto& [key, value] : fresh) {
            auto it = values_.find(key);
            if (it == values_.end() || it->second != value) changed.emplace_back(key);
        }
        for (auto& [key, value] : values_) {
            if (!fresh.count(key)) changed.emplace_back(key);
        }
        values_ = std::move(fresh);
    }
    if (!changed.empty()) {
        center_.post(notifications::cloudStoreDidChangeExternally, this,
                     {{"reason", PropertyValue(0)}, {"changedKeys", PropertyValue(std::move(changed))}});
    }
    return true;
}

bool FileCloudKeyValueStore::startWatching() {
    if (!isAvailable()) return false;
    return watcher_.start(file_->path(), [this] { synchronize(); });
}

}  // namespace wordlark
