#include "platform/linux/FileCloudKeyValueStore.h"

#include "common/Log.h"
#include "platform/linux/FileUtil.h"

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

std::int64_t modifiedMilliseconds(const fs::path& file) {
    struct stat st {};
    if (stat(file.c_str(), &st) != 0) return 0;
    return std::int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

// FNV-1a: a stable short name for the cache of one folder.
std::string folderHash(const fs::path& folder) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : folder.string()) hash = (hash ^ c) * 1099511628211ull;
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
        std::optional<PropertyValue> old = it == before.end() ? std::nullopt : it->second.value;
        if (old != entry.value) changed.push_back(key);
    }
    return changed;
}

}  // namespace

FileCloudKeyValueStore::FileCloudKeyValueStore(std::optional<fs::path> folder, NotificationCenter& center,
                                               Options options)
    : center_(center), options_([&] {
          if (!options.now) options.now = systemMilliseconds;
          return std::move(options);
      }()) {
    setFolder(std::move(folder));
}

FileCloudKeyValueStore::~FileCloudKeyValueStore() { watcher_.stop(); }

fs::path FileCloudKeyValueStore::ownFile() {
    std::lock_guard lock(mutex_);
    return folder_ ? *folder_ / syncfolder::ownFileName(options_.computerId) : fs::path();
}

void FileCloudKeyValueStore::setFolder(std::optional<fs::path> folder) {
    watcher_.stop();
    {
        std::lock_guard lock(mutex_);
        folder_ = folder && !folder->empty() ? std::move(folder) : std::nullopt;
        merged_.clear();
        version_ = writtenVersion_ = cachedVersion_ = 0;
        setAside_.clear();
    }
    loadCache();
    bool ownFileCurrent = false;
    std::optional<fs::path> current;
    {
        std::lock_guard lock(mutex_);
        current = folder_;
    }
    if (folderExists(current)) {
        readFolder(*current, ownFileCurrent);
        if (!ownFileCurrent) writeOwnFile();
        migrateLegacyFile(*current);
    }
    writeCache();
}

bool FileCloudKeyValueStore::isAvailable() {
    std::lock_guard lock(mutex_);
    return folderExists(folder_);
}

std::optional<PropertyValue> FileCloudKeyValueStore::objectForKey(std::string_view key) {
    std::lock_guard lock(mutex_);
    auto it = merged_.find(key);
    if (it == merged_.end()) return std::nullopt;
    return it->second.value;
}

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

void FileCloudKeyValueStore::write(std::string_view key, const std::optional<PropertyValue>& value) {
    {
        std::lock_guard lock(mutex_);
        auto it = merged_.find(key);
        if (it != merged_.end() && it->second.value == value) return;
        // Later than anything this computer has seen for the key, even with
        // a clock behind the other computers'.
        std::int64_t modified = options_.now();
        if (it != merged_.end()) modified = std::max(modified, it->second.modified + 1);
        merged_.insert_or_assign(std::string(key), Entry{modified, options_.computerId, value});
        ++version_;
    }
    writeCache();
    writeOwnFile();
}

void FileCloudKeyValueStore::setObject(std::string_view key, const PropertyValue& value) { write(key, value); }

void FileCloudKeyValueStore::removeObjectForKey(std::string_view key) { write(key, std::nullopt); }

bool FileCloudKeyValueStore::synchronize() {
    std::optional<fs::path> folder;
    {
        std::lock_guard lock(mutex_);
        folder = folder_;
    }
    if (!folderExists(folder)) return false;
    bool ownFileCurrent = false;
    auto changed = readFolder(*folder, ownFileCurrent);
    bool written = true;
    if (!ownFileCurrent || hasUnwrittenChanges()) written = writeOwnFile();
    migrateLegacyFile(*folder);
    writeCache();
    if (!changed.empty()) {
        PropertyArray keys(changed.begin(), changed.end());
        center_.post(notifications::cloudStoreDidChangeExternally, this,
                     {{"reason", PropertyValue(0)}, {"changedKeys", PropertyValue(std::move(keys))}});
    }
    return written;
}

std::vector<std::string> FileCloudKeyValueStore::readFolder(const fs::path& folder, bool& ownFileCurrent) {
    const std::string ownName = syncfolder::ownFileName(options_.computerId);
    std::vector<Entries> sources;
    std::optional<Entries> own;
    bool sawLegacy = false;
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(folder, ec)) {
        const std::string name = item.path().filename().string();
        if (!syncfolder::isSourceFileName(name) || item.is_directory(ec)) continue;
        auto text = readWholeFile(item.path());
        if (!text) {
            if (fileExists(item.path())) setAsideCopy(item.path(), text.error().message);  // else: gone meanwhile
            continue;
        }
        auto entries = syncfolder::decodeEntries(*text);
        if (!entries) {
            if (auto legacy = syncfolder::decodeLegacy(*text, modifiedMilliseconds(item.path()))) {
                entries = std::move(legacy);
                if (name == syncfolder::kLegacyFileName) sawLegacy = true;
            }
        }
        if (!entries) {
            // A sync tool that writes in place can leave a file half
            // written for a moment: keep a copy, use nothing of it, and
            // look again at the next change.
            setAsideCopy(item.path(), entries.error().message);
            continue;
        }
        if (name == ownName) own = *entries;
        sources.push_back(std::move(*entries));
    }

    std::lock_guard lock(mutex_);
    if (sawLegacy) legacyPending_ = true;
    const Entries before = merged_;
    for (const auto& source : sources) {
        if (!syncfolder::mergeNewer(merged_, source).empty()) ++version_;
    }
    ownFileCurrent = own && *own == merged_;
    if (ownFileCurrent) writtenVersion_ = version_;
    return changedValues(before, merged_);
}

bool FileCloudKeyValueStore::writeOwnFile() {
    std::lock_guard writing(writeMutex_);
    Entries snapshot;
    std::uint64_t version;
    std::optional<fs::path> folder;
    {
        std::lock_guard lock(mutex_);
        snapshot = merged_;
        version = version_;
        folder = folder_;
    }
    if (!folderExists(folder)) return false;
    const auto path = *folder / syncfolder::ownFileName(options_.computerId);
    auto written = writeFileAtomically(path, syncfolder::encodeEntries(options_.computerId, snapshot), 0644,
                                       /*createFolders=*/false);
    std::lock_guard lock(mutex_);
    if (written) {
        writtenVersion_ = std::max(writtenVersion_, version);
    } else if (!failing_) {
        logLine("could not write the synced settings file ", path.string(), ": ", written.error().message,
                "; retrying later");
    }
    failing_ = !written;
    return written.ok();
}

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
    if (!syncfolder::mergeNewer(merged_, *entries).empty()) ++version_;
    cachedVersion_ = version_;
}

void FileCloudKeyValueStore::writeCache() {
    Entries snapshot;
    std::uint64_t version;
    std::optional<fs::path> folder;
    {
        std::lock_guard lock(mutex_);
        if (cachedVersion_ == version_ && version_ != 0) return;
        snapshot = merged_;
        version = version_;
        folder = folder_;
    }
    if (!folder || options_.stateDirectory.empty()) return;
    std::lock_guard writing(writeMutex_);
    if (writeFileAtomically(options_.stateDirectory / ("cache-" + folderHash(*folder) + ".json"),
                            syncfolder::encodeEntries(options_.computerId, snapshot), 0600)) {
        std::lock_guard lock(mutex_);
        cachedVersion_ = std::max(cachedVersion_, version);
    }
}

void FileCloudKeyValueStore::setAsideCopy(const fs::path& file, const std::string& reason) {
    std::error_code ec;
    Source seen{fs::last_write_time(file, ec), fs::file_size(file, ec)};
    const std::string name = file.filename().string();
    {
        std::lock_guard lock(mutex_);
        auto it = setAside_.find(name);
        if (it != setAside_.end() && it->second.modified == seen.modified && it->second.size == seen.size) return;
        setAside_.insert_or_assign(name, seen);
    }
    const fs::path asideFolder = options_.stateDirectory / "SetAside";
    fs::create_directories(asideFolder, ec);
    const fs::path aside = asidePathFor(asideFolder / name, "corrupt");
    fs::copy_file(file, aside, ec);
    if (ec) {
        logLine("synced settings file ", file.string(), " is unreadable (", reason, "); ignored it (no copy: ",
                ec.message(), ")");
    } else {
        logLine("synced settings file ", file.string(), " is unreadable (", reason, "); ignored it and kept a copy as ",
                aside.string());
    }
}

void FileCloudKeyValueStore::migrateLegacyFile(const fs::path& folder) {
    {
        std::lock_guard lock(mutex_);
        if (!legacyPending_ || writtenVersion_ < version_) return;  // not before our file holds its values
        legacyPending_ = false;
    }
    const fs::path legacy = folder / syncfolder::kLegacyFileName;
    std::error_code ec;
    const fs::path asideFolder = options_.stateDirectory / "SetAside";
    fs::create_directories(asideFolder, ec);
    const fs::path aside = asidePathFor(asideFolder / syncfolder::kLegacyFileName, "migrated");
    fs::copy_file(legacy, aside, ec);
    if (ec) return;  // keep reading it rather than lose it
    fs::remove(legacy, ec);
    logLine("moved the synced settings of ", legacy.string(), " into ",
            syncfolder::ownFileName(options_.computerId), "; the old file is kept as ", aside.string());
}

bool FileCloudKeyValueStore::startWatching(std::chrono::milliseconds retryPeriod) {
    std::optional<fs::path> folder;
    {
        std::lock_guard lock(mutex_);
        folder = folder_;
    }
    if (!folder) return false;
    return watcher_.start(FileWatcher::FolderWatch{*folder, syncfolder::isSourceFileName, retryPeriod},
                          [this] { synchronize(); });
}

}  // namespace wordlark
