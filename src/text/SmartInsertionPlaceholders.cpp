#include "text/SmartInsertionPlaceholders.h"

#include "common/Log.h"

#include <algorithm>
#include <map>

namespace wordlark {

namespace {

using PlaceholderTable = std::map<std::string, std::vector<std::string>>;

// The readable part of the stored table; `complete` says whether that was
// all of it.
PlaceholderTable readTable(const Preferences& preferences, bool& complete, bool log) {
    complete = true;
    auto stored = preferences.store().objectForKey(keys::smartInsertionLearnedPlaceholders);
    if (!stored) return {};
    const PropertyDictionary* dictionary = stored->asDictionary();
    if (!dictionary) {
        complete = false;
        if (log) logLine("learned placeholders: the stored value is not a dictionary; reading none");
        return {};
    }
    PlaceholderTable table;
    for (const auto& [bundleID, value] : *dictionary) {
        const PropertyArray* list = value.asArray();
        if (!list) {
            complete = false;
            if (log) logLine("learned placeholders: skipped the entry of ", bundleID, ", which is not a list");
            continue;
        }
        auto& texts = table[bundleID];
        for (const auto& element : *list) {
            if (const std::string* text = element.asString()) {
                texts.push_back(*text);
            } else {
                complete = false;
                if (log) logLine("learned placeholders: skipped an element of ", bundleID, " that is not a string");
            }
        }
    }
    return table;
}

}  // namespace

std::vector<std::string> learnedPlaceholders(const Preferences& preferences, const std::string& bundleID) {
    bool complete = true;
    auto table = readTable(preferences, complete, /*log=*/true);
    auto it = table.find(bundleID);
    return it == table.end() ? std::vector<std::string>{} : it->second;
}

void storeLearnedPlaceholder(Preferences& preferences, const std::string& bundleID, const std::string& placeholder) {
    bool complete = true;
    auto table = readTable(preferences, complete, /*log=*/false);
    auto& texts = table[bundleID];
    if (std::find(texts.begin(), texts.end(), placeholder) != texts.end()) return;
    texts.push_back(placeholder);
    if (texts.size() > kLearnedPlaceholdersPerApplication) {
        texts.erase(texts.begin(), texts.end() - static_cast<std::ptrdiff_t>(kLearnedPlaceholdersPerApplication));
    }
    PropertyDictionary dictionary;
    for (const auto& [id, list] : table) {
        PropertyArray array(list.begin(), list.end());
        dictionary.emplace(id, PropertyValue(std::move(array)));
    }
    if (!complete) preferences.keepValueAside(keys::smartInsertionLearnedPlaceholders, "was not readable in full");
    preferences.setSmartInsertionLearnedPlaceholders(std::move(dictionary));
}

}  // namespace wordlark
