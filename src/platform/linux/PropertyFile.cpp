#include "platform/linux/PropertyFile.h"

#include "common/Log.h"
#include "platform/linux/FileUtil.h"

#include <nlohmann/json.hpp>

namespace wordlark {

Result<PropertyDictionary, PropertyFile::ReadError> PropertyFile::read(UnreadableMembers* unreadable) const {
    auto text = readWholeFile(path_);
    if (!text) {
        auto kind = fileExists(path_) ? ReadError::Kind::corrupt : ReadError::Kind::missing;
        return fail(ReadError{kind, text.error().message});
    }
    auto decoded = decodePropertyDictionary(*text, unreadable);
    if (!decoded) return fail(ReadError{ReadError::Kind::corrupt, decoded.error().message});
    return std::move(decoded.value());
}

PropertyDictionary PropertyFile::load() const {
    UnreadableMembers unreadable;
    auto outcome = read(&unreadable);
    PropertyDictionary values;
    if (outcome) {
        values = std::move(outcome.value());
    } else if (!outcome.error().isMissing()) {
        setAside(outcome.error().message);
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
    auto kept = writeFileAtomically(aside, members.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n",
                                    0600);
    for (const auto& [key, text] : unreadable) {
        if (kept) {
            logLine("settings file ", path_.string(), ": dropped the unreadable value of \"", key, "\"; kept it in ",
                    aside.string());
        } else {
            logLine("settings file ", path_.string(), ": dropped the unreadable value of \"", key, "\" (", text,
                    "); could not keep it aside: ", kept.error().message);
        }
    }
}

PropertyFile::WriteResult PropertyFile::writeLocked(const PropertyDictionary& values) const {
    return {values, writeFileAtomically(path_, encodePropertyDictionary(values), 0600)};
}

PropertyFile::WriteResult PropertyFile::update(const Changes& changes, const PropertyDictionary& fallback) const {
    FileLock lock(lockPathFor(path_));
    UnreadableMembers unreadable;
    std::optional<Result<PropertyDictionary, ReadError>> outcome;
    if (lock.locked()) outcome = read(&unreadable);
    PropertyDictionary merged = outcome && *outcome ? std::move(outcome->value()) : fallback;
    for (const auto& [key, value] : changes) applyChange(merged, key, value);
    if (!lock.locked()) return {std::move(merged), fail(Error::failed(lock.error()))};

    // A writer killed between creating its temporary file and renaming it
    // leaves the file behind; while we hold the lock no writer is active.
    removeStaleTemporaryFiles(path_);
    if (outcome && !*outcome && !outcome->error().isMissing()) setAside(outcome->error().message);
    if (!unreadable.empty()) keepUnreadable(unreadable);
    return writeLocked(merged);
}

PropertyFile::WriteResult PropertyFile::writeAll(const PropertyDictionary& values) const {
    FileLock lock(lockPathFor(path_));
    if (!lock.locked()) return {values, fail(Error::failed(lock.error()))};
    return writeLocked(values);
}

}  // namespace wordlark
