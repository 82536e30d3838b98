/*
 * Keeps the language codes in one fixed array and finds a code's index by scanning it from the
 * front. An entry's position is its index, so moving or removing an entry changes the token that
 * every later language maps to.
 */
#include "engine/Languages.h"

#include <array>

namespace wordlark::engine {
namespace {

constexpr std::array<std::string_view, 100> kCodes = {
    "en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt", "tr", "pl", "ca", "nl", "ar", "sv", "it", "id",
    "hi", "fi", "vi", "he", "uk", "el", "ms", "cs", "ro", "da", "hu", "ta", "no", "th", "ur", "hr", "bg",
    "lt", "la", "mi", "ml", "cy", "sk", "te", "fa", "lv", "bn", "sr", "az", "sl", "kn", "et", "mk", "br",
    "eu", "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw", "gl", "mr", "pa", "si", "km", "sn", "yo", "so",
    "af", "oc", "ka", "be", "tg", "sd", "gu", "am", "yi", "lo", "uz", "fo", "ht", "ps", "tk", "nn", "mt",
    "sa", "lb", "my", "bo", "tl", "mg", "as", "tt", "haw", "ln", "ha", "ba", "jw", "su", "yue",
};

}  // namespace

std::span<const std::string_view> languageCodes() { return kCodes; }

std::optional<int> languageIndex(std::string_view code) {
    for (std::size_t i = 0; i < kCodes.size(); ++i) {
        // The match is exact and case-sensitive: "de" gives 2, "DE" gives none.
        if (kCodes[i] == code) return int(i);
    }
    return std::nullopt;
}

}  // namespace wordlark::engine
