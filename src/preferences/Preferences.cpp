#include "preferences/Preferences.h"

#include "common/Log.h"
#include "common/Time.h"

namespace wordlark {

namespace {

// The strings of a stored vocabulary, or none when it is not an array;
// `skipped` counts the elements that are not strings.
std::optional<std::vector<std::string>> storedWords(const std::optional<PropertyValue>& stored, int& skipped) {
    skipped = 0;
    if (!stored) return std::vector<std::string>();
    const PropertyArray* array = stored->asArray();
    if (!array) return std::nullopt;
    std::vector<std::string> words;
    words.reserve(array->size());
    for (const PropertyValue& element : *array) {
        if (const std::string* word = element.asString()) words.push_back(*word);
        else ++skipped;
    }
    return words;
}

}  // namespace

std::vector<std::string> Preferences::vocabulary() const {
    int skipped = 0;
    auto words = storedWords(store_.objectForKey(keys::vocabulary), skipped);
    if (!words) {
        logLine("vocabulary: the stored value is not a list of words; using none");
        return {};
    }
    if (skipped > 0) logLine("vocabulary: left out ", skipped, " stored element(s) that are not text");
    return std::move(*words);
}

bool Preferences::vocabularyReadable() const {
    int skipped = 0;
    return storedWords(store_.objectForKey(keys::vocabulary), skipped) && skipped == 0;
}

std::optional<std::string> Preferences::transcribeFileShortcut() const {
    auto shortcut = store_.stringForKey(keys::transcribeFileShortcut);
    if (shortcut && shortcut->empty()) return std::nullopt;
    return shortcut;
}

void Preferences::setVocabulary(const std::vector<std::string>& words) {
    if (!vocabularyReadable()) keepValueAside(keys::vocabulary, "was not readable in full");
    store_.setObject(keys::vocabulary, PropertyValue(PropertyArray(words.begin(), words.end())));
}

void Preferences::setTranscribeFileShortcut(std::optional<std::string> keys) {
    if (keys && !keys->empty()) store_.setString(keys::transcribeFileShortcut, std::move(*keys));
    else store_.removeObjectForKey(keys::transcribeFileShortcut);
}

std::string Preferences::keepValueAside(std::string_view key, std::string_view why) {
    auto stamp = iso8601Now();
    const std::string base = std::string(key) + ".unreadable-" + stamp;
    std::string asideKey = base;
    for (int n = 2; store_.objectForKey(asideKey); ++n) asideKey = base + "-" + std::to_string(n);
    if (auto value = store_.objectForKey(key)) store_.setObject(asideKey, std::move(*value));
    logLine("preference \"", key, "\" ", why, "; kept the stored value as \"", asideKey, "\" before writing over it");
    return asideKey;
}

}  // namespace wordlark
