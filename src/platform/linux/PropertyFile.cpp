#include "platform/linux/PropertyFile.h"

#include "common/Log.h"
#include "platform/linux/FileUtil.h"

#include <nlohmann/json.hpp>

namespace wordlark {

PropertyFile::ReadOutcome PropertyFile::read(PropertyDictionary& values, std::string& error,
                                             UnreadableMembers* unreadable) const {
    auto text = readWholeFile(path_, &error);
    if (!text) return fileExists(path_) ? ReadOutcome::corrupt : ReadOutcome::missing;
    auto decoded = decodePropertyDictionary(*text, &error, unreadable);
    if (!decoded) return ReadOutcome::corrupt;
    values = std::move(*decoded);
    return ReadOutcome::ok;
}

PropertyDictionary PropertyFile::load() const {
    PropertyDictionary values;
    std::string error;
    UnreadableMembers unreadable;
    auto outcome = read(values, error, &unreadable);
    if (outcome == ReadOutcome::corrupt) {
        setAside(error);
        values.clear();
    }
    for (const auto& [key, text] : unreadable) {
        logLine("settings file ", path_.string(), ": the value of \"", key,
                "\" is not a typed value and reads as absent: ", text);
    }
    return values;
}

void PropertyFile::setAside(const std::string& reason) const {
    auto aside = asidePathFor(path_, "corrupt");
    std::error_code ec;
    std::filesystem::rename(path_, aside, ec);
    if (ec) {
        logLine("settings file ", path_.string(), " is unreadable (", reason, ") and could not be set aside: ",
                ec.message());
    } else {
        logLine("settings file ", path_.string(), " is unreadable (", reason, "); kept it as ", aside.string(),
                " and started from defaults");
    }
}

void PropertyFile::keepUnreadable(const UnreadableMembers& unreadable) const {
    auto aside = asidePathFor(path_, "unreadable");
    nlohmann::json members = nlohmann::json::object();
    for (const auto& [key, text] : unreadable) {
        members[key] = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    }
    std::string error;
    bool kept = writeFileAtomically(aside, members.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n",
                                    0600, &error);
    for (const auto& [key, text] : unreadable) {
        if (kept) {
            logLine("settings file ", path_.string(), ": dropped the unreadable value of \"", key, "\"; kept it in ",
                    aside.string());
        } else {
            logLine("settings file ", path_.string(), ": dropped the unreadable value of \"", key, "\" (", text,
                    "); could not keep it aside: ", error);
        }
    }
}

PropertyFile::WriteResult PropertyFile::writeLocked(const PropertyDictionary& values) const {
    WriteResult result{values, false, {}};
    result.written = writeFileAtomically(path_, encodePropertyDictionary(values), 0600, &result.error);
    return result;
}

PropertyFile::WriteResult PropertyFile::update(const Changes& changes, const PropertyDictionary& fallback) const {
    PropertyDictionary merged;
    FileLock lock(lockPathFor(path_));
    std::string error;
    UnreadableMembers unreadable;
    auto outcome = lock.locked() ? read(merged, error, &unreadable) : ReadOutcome::missing;
    if (outcome != ReadOutcome::ok) merged = fallback;
    for (const auto& [key, value] : changes) applyChange(merged, key, value);
    if (!lock.locked()) return {std::move(merged), false, lock.error()};

    // A writer killed between creating its temporary file and renaming it
    // leaves the file behind; while we hold the lock no writer is active.
    removeStaleTemporaryFiles(path_);
    if (outcome == ReadOutcome::corrupt) setAside(error);
    if (!unreadable.empty()) keepUnreadable(unreadable);
    return writeLocked(merged);
}

PropertyFile::WriteResult PropertyFile::writeAll(const PropertyDictionary& values) const {
    FileLock lock(lockPathFor(path_));
    if (!lock.locked()) return {values, false, lock.error()};
    return writeLocked(values);
}

}  // namespace wordlark
