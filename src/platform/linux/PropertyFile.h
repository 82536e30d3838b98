#pragma once
// A dictionary of typed property values kept in one JSON file (the
// preference file).
//
// update() is the one way to change the file: under an advisory lock it
// re-reads the file, applies the changes and replaces the file atomically,
// so a concurrent change of another key by another process is never lost.
// Nothing the user wrote is dropped without a copy:
// - a file that is not a JSON object at all is kept aside as
//   "<name>.corrupt-<time>" with one log line;
// - a member whose value is not a typed value (a hand edit such as
//   "theme": "light") is left out when reading, and before the first write
//   that drops it, its text is kept in "<name>.unreadable-<time>", one log
//   line per member.

#include "common/Error.h"
#include "common/PropertyValue.h"
#include "common/Result.h"
#include "preferences/PropertyJson.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace wordlark {

class PropertyFile {
public:
    // Why the file could not be read: it does not exist, or it exists but
    // cannot be read or is not a JSON object (`message` says which).
    struct ReadError {
        enum class Kind { missing, corrupt };
        Kind kind;
        std::string message;
        bool isMissing() const { return kind == Kind::missing; }
    };
    // Keys to set (a value) or remove (nullopt).
    using Changes = std::map<std::string, std::optional<PropertyValue>, std::less<>>;
    struct WriteResult {
        PropertyDictionary values;  // what the file holds now, or would hold had the write worked
        Result<Ok, Error> written;  // or why not
    };

    explicit PropertyFile(std::filesystem::path path) : path_(std::move(path)) {}

    const std::filesystem::path& path() const { return path_; }

    Result<PropertyDictionary, ReadError> read(UnreadableMembers* unreadable = nullptr) const;
    // Reads the file; a corrupt one is set aside and reads as empty, an
    // unreadable member is logged and left out.
    PropertyDictionary load() const;

    // Applies the changes to what is on disk now (or to `fallback` when the
    // file is missing or corrupt) and writes the result. Nothing is written
    // when the lock cannot be taken.
    WriteResult update(const Changes& changes, const PropertyDictionary& fallback) const;

    // Replaces the whole file (under the lock).
    WriteResult writeAll(const PropertyDictionary& values) const;

    // Moves an unreadable file aside and logs why.
    void setAside(const std::string& reason) const;

private:
    WriteResult writeLocked(const PropertyDictionary& values) const;
    void keepUnreadable(const UnreadableMembers& unreadable) const;

    std::filesystem::path path_;
};

}  // namespace wordlark
