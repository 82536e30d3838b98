#pragma once
// The files of the synced settings folder.
//
// Each computer writes only its own file, "wordlark-settings-<computer
// id>.json", so no two computers ever write the same file and a sync tool
// never has to pick between two versions of one. Every file holds every key
// its computer knows, each with the time it was last changed and the
// computer that changed it; a removed key is kept as a time-stamped
// tombstone, so that a removal travels like any other change:
//
//   {"computer": "3f0c…", "keys": {
//     "theme": {"modified": 1765792800123, "by": "3f0c…", "value": {"string": "light"}},
//     "selectedLanguageCode": {"modified": 1765792800456, "by": "9a1b…", "removed": true}}}
//
// Readers take, per key, the newest entry of all files (ties go to the
// greater computer id, so every computer picks the same one). Conflict
// copies that sync tools make of these files, and the single shared file
// of earlier versions ("wordlark-settings.json", whose values count as
// changed when the file was), are read as further sources.

#include "common/Error.h"
#include "common/PropertyValue.h"
#include "common/Result.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace wordlark::syncfolder {

// The latest time stamp a file may hold (the year 3000): anything later, or
// before 1970, is no clock's reading, and an entry with it is unreadable.
// Within the range a later change (modified + 1) can always be made.
inline constexpr std::int64_t kLatestTime = 32'503'680'000'000;
bool saneTime(std::int64_t modified);

struct Entry {
    std::int64_t modified = 0;  // milliseconds since 1970 (UTC), within [0, kLatestTime]
    std::string by;             // computer id of the change
    std::optional<PropertyValue> value;  // nullopt: removed

    // Whether this entry supersedes `other`.
    bool newerThan(const Entry& other) const {
        if (modified != other.modified) return modified > other.modified;
        return by > other.by;
    }
    bool operator==(const Entry&) const = default;
};

using Entries = std::map<std::string, Entry, std::less<>>;

inline constexpr std::string_view kLegacyFileName = "wordlark-settings.json";

std::string ownFileName(std::string_view computerId);

// Whether a file of the folder is a source of settings: a computer's file,
// a conflict copy of one (Syncthing "….sync-conflict-….json", Nextcloud and
// Dropbox "… (conflicted copy …).json" and the like), or the legacy file.
// Hidden and temporary files are not.
bool isSourceFileName(std::string_view name);

std::string encodeEntries(std::string_view computerId, const Entries& entries);
// Fails, saying why, when the text is not such a document. An entry that
// cannot be read (malformed, nested too deep, too large, a time stamp out
// of range) is left out and counted in `skipped`.
Result<Entries, Error> decodeEntries(std::string_view text, int* skipped = nullptr);
// Whether a file that is not a document of decodeEntries is one of the
// legacy single file's format: a typed dictionary without the members of
// the current format.
bool isLegacyFormat(std::string_view text);
// The legacy single file: a typed dictionary, every value dated `modified`.
Result<Entries, Error> decodeLegacy(std::string_view text, std::int64_t modified);

// Merges `source` into `merged`, keeping the newer entry per key. Returns
// the keys whose entry changed.
std::vector<std::string> mergeNewer(Entries& merged, const Entries& source);

// A stable id of this computer, kept in `idFile` (created on first use with
// a random 128-bit id). Kept in a machine-local folder, not derived from
// /etc/machine-id: cloned disk images and two users of one computer share
// that id, and two writers of one file is what this layout avoids.
std::string loadOrCreateComputerId(const std::filesystem::path& idFile);

}  // namespace wordlark::syncfolder
