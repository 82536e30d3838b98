#pragma once
// The languages of the multilingual Whisper vocabulary, in token order: the
// language token of entry i is start-of-transcript + 1 + i. Models with the
// 51865-token vocabulary know the first 99; the 51866-token layout adds the
// hundredth.

#include <optional>
#include <span>
#include <string_view>

namespace wordlark::engine {

std::span<const std::string_view> languageCodes();

// Index of a language code ("en", "de", ...) in languageCodes(), or none.
std::optional<int> languageIndex(std::string_view code);

}  // namespace wordlark::engine
