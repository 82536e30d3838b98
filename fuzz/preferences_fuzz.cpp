// Feeds arbitrary bytes to the readers of stored settings: the typed JSON
// reader of the preference file and the reader of the synced folder's
// files (another computer's file is as untrusted as a hand edit).
// Whatever a reader reads must write back and read again to the same
// thing, with nothing left out the second time; what the preference reader
// leaves out must be handed back as JSON text. Any depth of nesting and any
// size must end in a clean answer, never a crash.
//
// Seeds: small preference files, e.g. what `wordlarkctl defaults write`
// leaves in $XDG_CONFIG_HOME/wordlark/preferences.json, synced settings
// files, and deeply nested documents larger than 4 KB.
// Run: nice -n 19 ./preferences_fuzz -jobs=1 -max_len=262144 corpus/preferences

#include "platform/linux/SyncFolderFile.h"
#include "preferences/PropertyJson.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void checkPreferenceReader(std::string_view text) {
    using namespace wordlark;
    UnreadableMembers unreadable;
    auto decoded = decodePropertyDictionary(text, &unreadable);
    if (!decoded) {
        if (decoded.error().message.empty() || !unreadable.empty()) std::abort();
        return;
    }
    for (const auto& [key, member] : unreadable) {
        if (decoded->count(key)) std::abort();
        if (!nlohmann::json::accept(member)) std::abort();
    }
    const std::string encoded = encodePropertyDictionary(*decoded);
    UnreadableMembers again;
    auto reread = decodePropertyDictionary(encoded, &again);
    if (!reread || !again.empty() || reread->size() != decoded->size()) std::abort();
    if (encodePropertyDictionary(*reread) != encoded) std::abort();
    // What is carried over unread writes back as it was read.
    UnreadableMembers carried;
    auto withCarried = decodePropertyDictionary(encodePropertyDictionary(*decoded, &unreadable), &carried);
    if (!withCarried || withCarried->size() != decoded->size() || carried != unreadable) std::abort();
}

void checkSyncFileReader(std::string_view text) {
    using namespace wordlark;
    int skipped = 0;
    auto entries = syncfolder::decodeEntries(text, &skipped);
    if (!entries) {
        if (entries.error().message.empty()) std::abort();
        return;
    }
    for (const auto& [key, entry] : *entries) {
        if (!syncfolder::saneTime(entry.modified)) std::abort();
    }
    const std::string encoded = syncfolder::encodeEntries("fuzz", *entries);
    int skippedAgain = 0;
    auto reread = syncfolder::decodeEntries(encoded, &skippedAgain);
    if (!reread || skippedAgain != 0 || reread->size() != entries->size()) std::abort();
    if (syncfolder::encodeEntries("fuzz", *reread) != encoded) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    checkPreferenceReader(text);
    checkSyncFileReader(text);
    return 0;
}
