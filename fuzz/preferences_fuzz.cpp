// Feeds arbitrary bytes to the typed JSON reader of the preference file.
// Whatever it reads must write back and read again to the same document,
// with nothing left out the second time; what it leaves out must be handed
// back as JSON text.
//
// Seeds: small preference files, e.g. what `wordlarkctl defaults write`
// leaves in $XDG_CONFIG_HOME/wordlark/preferences.json.
// Run: nice -n 19 ./preferences_fuzz -jobs=1 -max_len=4096 corpus/preferences

#include "preferences/PropertyJson.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace wordlark;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    UnreadableMembers unreadable;
    auto decoded = decodePropertyDictionary(text, &unreadable);
    if (!decoded) {
        if (decoded.error().message.empty() || !unreadable.empty()) std::abort();
        return 0;
    }
    for (const auto& [key, member] : unreadable) {
        if (decoded->count(key)) std::abort();
        if (nlohmann::json::parse(member, nullptr, /*allow_exceptions=*/false).is_discarded()) std::abort();
    }
    const std::string encoded = encodePropertyDictionary(*decoded);
    UnreadableMembers again;
    auto reread = decodePropertyDictionary(encoded, &again);
    if (!reread || !again.empty() || reread->size() != decoded->size()) std::abort();
    if (encodePropertyDictionary(*reread) != encoded) std::abort();
    return 0;
}
