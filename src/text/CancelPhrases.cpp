#include "text/CancelPhrases.h"

#include "common/Log.h"
#include "text/PostprocessingUnicode.h"

#include <nlohmann/json.hpp>
#include <unicode/normalizer2.h>

namespace wordlark {

std::vector<std::string> defaultCancelPhrases() {
    return {kDefaultCancelPhrases.begin(), kDefaultCancelPhrases.end()};
}

std::optional<PropertyData> encodeCancelPhrases(const std::vector<std::string>& phrases) {
    try {
        std::string text = nlohmann::json(phrases).dump();
        return PropertyData(text.begin(), text.end());
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // a phrase that is not valid UTF-8
    }
}

std::optional<std::vector<std::string>> decodeCancelPhrases(const PropertyData& data, int* skipped) {
    auto json = nlohmann::json::parse(data.begin(), data.end(), nullptr, /*allow_exceptions=*/false);
    if (!json.is_array()) return std::nullopt;
    std::vector<std::string> phrases;
    phrases.reserve(json.size());
    for (const auto& element : json) {
        if (element.is_string()) phrases.push_back(element.get<std::string>());
        else if (skipped) ++*skipped;
    }
    return phrases;
}

namespace {

// Whether the stored value (if any) was read in full; logs what was not.
bool storedPhrasesReadable(const Preferences& preferences, std::optional<std::vector<std::string>>* phrases = nullptr) {
    auto stored = preferences.store().objectForKey(keys::cancelPhrases);
    if (!stored) return true;
    const PropertyData* data = stored->asData();
    int skipped = 0;
    auto decoded = data ? decodeCancelPhrases(*data, &skipped) : std::nullopt;
    if (phrases) {
        if (!decoded) logLine("cancel phrases: the stored value is not a list of phrases; using the defaults");
        for (int i = 0; i < skipped; ++i) logLine("cancel phrases: skipped an element that is not a string");
        *phrases = std::move(decoded);
    }
    return decoded && skipped == 0;
}

}  // namespace

std::vector<std::string> loadCancelPhrases(const Preferences& preferences) {
    std::optional<std::vector<std::string>> phrases;
    storedPhrasesReadable(preferences, &phrases);
    return phrases ? std::move(*phrases) : defaultCancelPhrases();
}

void saveCancelPhrases(Preferences& preferences, const std::vector<std::string>& phrases) {
    auto data = encodeCancelPhrases(phrases);
    if (!data) return;
    if (!storedPhrasesReadable(preferences)) {
        preferences.keepValueAside(keys::cancelPhrases, "was not readable in full");
    }
    preferences.setCancelPhrasesData(std::move(*data));
}

std::string cancelPhrasesText(const std::vector<std::string>& phrases) {
    std::string text;
    for (const auto& phrase : phrases) {
        if (!text.empty()) text += ", ";
        text += phrase;
    }
    return text;
}

std::vector<std::string> parseCancelPhrasesText(std::string_view text) {
    std::vector<std::string> phrases;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        std::string_view piece = text.substr(start, comma - start);
        auto first = piece.find_first_not_of(" \t");
        if (first != std::string_view::npos) {
            auto last = piece.find_last_not_of(" \t");
            phrases.emplace_back(piece.substr(first, last - first + 1));
        }
        start = comma + 1;
    }
    return phrases;
}

namespace {

// Lower-cased and in composed form, so that a precomposed and a decomposed
// "é" compare equal.
icu::UnicodeString comparable(icu::UnicodeString text) {
    text = postprocessing::lowerCased(std::move(text));
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return text;
    icu::UnicodeString composed = nfc->normalize(text, status);
    return U_SUCCESS(status) ? composed : text;
}

}  // namespace

bool endsWithCancelPhrase(std::string_view transcript, const std::vector<std::string>& phrases) {
    auto normalized = postprocessing::fromUtf8(transcript);
    postprocessing::trimWhitespaceAndNewlines(normalized);
    normalized = comparable(std::move(normalized));
    postprocessing::trimPunctuation(normalized);
    for (const auto& phrase : phrases) {
        if (phrase.empty()) continue;
        if (normalized.endsWith(comparable(postprocessing::fromUtf8(phrase)))) return true;
    }
    return false;
}

bool endsWithCancelPhrase(const Preferences& preferences, std::string_view transcript) {
    return endsWithCancelPhrase(transcript, loadCancelPhrases(preferences));
}

}  // namespace wordlark
