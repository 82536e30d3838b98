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
//   "theme": "light", or one nested too deep) is left out when reading, and
//   before the first write that drops it, its text is kept in
//   "<name>.unreadable-<time>", one log line per member (with an excerpt of
//   the text, never all of it). When that copy cannot be written (a full
//   disk), the member is written back as it stood instead of being dropped.
// - a file that exists but cannot be read (no permission, an I/O error) is
//   an error, never a reset: nothing is set aside, and nothing is written
//   over it until it can be read again.
// - a symbolic link at the file's place (a dotfile manager's) is kept:
//   writes replace its target atomically.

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
    // Why the file could not be read: it does not exist; it exists but the
    // system refuses to read it (no permission, an I/O error); or what is
    // there is not a settings file (not a regular file, too large, not a
    // JSON object). `message` says which.
    struct ReadError {
        enum class Kind { missing, unreadable, corrupt };
        Kind kind;
        std::string message;
        bool isMissing() const { return kind == Kind::missing; }
        bool isUnreadable() const { return kind == Kind::unreadable; }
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
    // unreadable member is logged and left out. A file that cannot be read
    // reads as empty with a log line, and `unreadable` (when given) is set.
    PropertyDictionary load(bool* unreadable = nullptr) const;

    // Applies the changes to what is on disk now (or to `fallback` when the
    // file is missing or corrupt) and writes the result. Nothing is written
    // when the lock cannot be taken or the file cannot be read.
    WriteResult update(const Changes& changes, const PropertyDictionary& fallback) const;

    // Replaces the whole file (under the lock).
    WriteResult writeAll(const PropertyDictionary& values) const;

    // Moves a corrupt file aside (the target of a link, the link stays) and
    // logs why. False when it could not be moved: then it must not be
    // written over.
    bool setAside(const std::string& reason) const;

private:
    WriteResult writeLocked(const PropertyDictionary& values, const UnreadableMembers* carried = nullptr) const;
    // Keeps the members aside, one log line each. When the copy cannot be
    // written, returns the members to write back as they stood (those that
    // `changes` does not replace or remove).
    UnreadableMembers keepUnreadable(const UnreadableMembers& unreadable, const Changes& changes) const;

    std::filesystem::path path_;
};

}  // namespace wordlark
