#include "platform/linux/PropertyFile.h"

#include "common/Log.h"
#include "platform/linux/FileUtil.h"

#include <nlohmann/json.hpp>

namespace wordlark {

Result<PropertyDictionary, PropertyFile::ReadError> PropertyFile::read(UnreadableMembers* unreadable) const {
    using Kind = ReadError::Kind;
    auto text = readStoredFile(path_);
    if (!text) {
        switch (text.error().kind) {
        case FileReadError::Kind::missing: return fail(ReadError{Kind::missing, text.error().message});
        case FileReadError::Kind::denied:
        case FileReadError::Kind::failed: return fail(ReadError{Kind::unreadable, text.error().message});
        case FileReadError::Kind::notRegular:
        case FileReadError::Kind::tooLarge: break;
        }
        return fail(ReadError{Kind::corrupt, text.error().message});
    }
    auto decoded = decodePropertyDictionary(*text, unreadable);
    if (!decoded) return fail(ReadError{Kind::corrupt, decoded.error().message});
    return std::move(decoded.value());
}

PropertyDictionary PropertyFile::load(bool* unreadableFile) const {
    UnreadableMembers unreadable;
    auto outcome = read(&unreadable);
    PropertyDictionary values;
    if (unreadableFile) *unreadableFile = false;
    if (outcome) {
        values = std::move(outcome.value());
    } else if (outcome.error().isUnreadable()) {
        if (unreadableFile) *unreadableFile = true;
        logLine("cannot read the settings file ", path_.string(), " (", outcome.error().message,
                "); its settings are not used and nothing is written over it until it can be read");
    } else if (!outcome.error().isMissing()) {
        setAside(outcome.error().message);
    }
    for (const auto& [key, text] : unreadable) {
        logLine("settings file ", path_.string(), ": the value of \"", key,
                "\" is not a typed value and reads as absent: ", excerptForLog(text));
    }
    return values;
}

bool PropertyFile::setAside(const std::string& reason) const {
    // Through a link: the link (and what manages it) stays, its target moves.
    const auto target = resolveSymlinks(path_);
    auto aside = asidePathFor(target, "corrupt");
    std::error_code ec;
    std::filesystem::rename(target, aside, ec);
    if (ec) {
        logLine("settings file ", path_.string(), " is unreadable (", reason, ") and could not be set aside (",
                ec.message(), "); nothing is written over it");
        return false;
    }
    logLine("settings file ", path_.string(), " is unreadable (", reason, "); kept it as ", aside.string(),
            " and started from defaults");
    return true;
}

UnreadableMembers PropertyFile::keepUnreadable(const UnreadableMembers& unreadable, const Changes& changes) const {
    auto aside = asidePathFor(resolveSymlinks(path_), "unreadable");
    // The members' own texts: a value nested too deep is never parsed.
    auto kept = writeFileAtomically(aside, encodeRawMembers(unreadable), 0600);
    UnreadableMembers carried;
    for (const auto& [key, text] : unreadable) {
        const bool changed = changes.count(key) != 0;
        if (kept) {
            logLine("settings file ", path_.string(), ": dropped the unreadable value of \"", key, "\"; kept it in ",
                    aside.string());
        } else if (changed) {
            logLine("settings file ", path_.string(), ": wrote over the unreadable value of \"", key,
                    "\"; could not keep it aside (", kept.error().message, "): ", excerptForLog(text));
        } else {
            logLine("settings file ", path_.string(), ": could not keep the unreadable value of \"", key,
                    "\" aside (", kept.error().message, "); left it in the file as it was");
            carried.emplace(key, text);
        }
    }
    if (!kept) {
        std::error_code ec;
        std::filesystem::remove(aside, ec);
    }
    return carried;
}

PropertyFile::WriteResult PropertyFile::writeLocked(const PropertyDictionary& values,
                                                    const UnreadableMembers* carried) const {
    return {values, writeFileAtomically(path_, encodePropertyDictionary(values, carried), 0600)};
}

PropertyFile::WriteResult PropertyFile::update(const Changes& changes, const PropertyDictionary& fallback) const {
    FileLock lock(lockPathFor(path_));
    UnreadableMembers unreadable;
    std::optional<Result<PropertyDictionary, ReadError>> outcome;
    if (lock.locked()) outcome = read(&unreadable);
    PropertyDictionary merged = outcome && *outcome ? std::move(outcome->value()) : fallback;
    for (const auto& [key, value] : changes) applyChange(merged, key, value);
    if (!lock.locked()) return {std::move(merged), fail(Error::failed(lock.error()))};
    // What cannot be read is never written over: the settings in it would be lost.
    if (!*outcome && outcome->error().isUnreadable()) {
        return {std::move(merged), fail(Error::failed("cannot read " + path_.string() + " (" +
                                                      outcome->error().message + "); not written over"))};
    }

    // A writer killed between creating its temporary file and renaming it
    // leaves the file behind; while we hold the lock no writer is active.
    removeStaleTemporaryFiles(path_);
    if (!*outcome && !outcome->error().isMissing() && !setAside(outcome->error().message)) {
        return {std::move(merged), fail(Error::failed("could not set " + path_.string() + " aside"))};
    }
    // Unreadable members are kept aside before they leave the file; when
    // that fails they stay in it, unless this change replaces them.
    UnreadableMembers carried;
    if (!unreadable.empty()) carried = keepUnreadable(unreadable, changes);
    return writeLocked(merged, carried.empty() ? nullptr : &carried);
}

PropertyFile::WriteResult PropertyFile::writeAll(const PropertyDictionary& values) const {
    FileLock lock(lockPathFor(path_));
    if (!lock.locked()) return {values, fail(Error::failed(lock.error()))};
    return writeLocked(values);
}

}  // namespace wordlark
