#include "text/PostprocessingRule.h"

#include "common/Log.h"
#include "text/PostprocessingUnicode.h"

#include <nlohmann/json.hpp>

namespace wordlark {

std::optional<PropertyData> encodeRules(const PostprocessingRules& rules) {
    auto array = nlohmann::ordered_json::array();
    for (const auto& rule : rules) {
        array.push_back({
            {"id", rule.id.string()},
            {"phrase", rule.phrase},
            {"replacement", rule.replacement},
            {"enabled", rule.enabled},
        });
    }
    try {
        std::string text = array.dump();
        return PropertyData(text.begin(), text.end());
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // a text that is not valid UTF-8
    }
}

std::optional<PostprocessingRules> decodeRules(const PropertyData& data, std::vector<std::string>* skipped) {
    auto json = nlohmann::json::parse(data.begin(), data.end(), nullptr, /*allow_exceptions=*/false);
    if (!json.is_array()) return std::nullopt;
    PostprocessingRules rules;
    rules.reserve(json.size());
    auto skip = [&](std::size_t index, const char* why) {
        if (skipped) skipped->push_back("element " + std::to_string(index) + " " + why);
    };
    for (std::size_t index = 0; index < json.size(); ++index) {
        const auto& element = json[index];
        if (!element.is_object()) {
            skip(index, "is not an object");
            continue;
        }
        auto id = element.find("id");
        auto phrase = element.find("phrase");
        auto replacement = element.find("replacement");
        auto enabled = element.find("enabled");
        if (id == element.end() || !id->is_string() || phrase == element.end() || !phrase->is_string() ||
            replacement == element.end() || !replacement->is_string() || enabled == element.end() ||
            !enabled->is_boolean()) {
            skip(index, "lacks a member or has one of the wrong type");
            continue;
        }
        auto uuid = Uuid::parse(id->get_ref<const std::string&>());
        if (!uuid) {
            skip(index, "has an unreadable id");
            continue;
        }
        rules.push_back({*uuid, phrase->get<std::string>(), replacement->get<std::string>(), enabled->get<bool>()});
    }
    return rules;
}

namespace {

// Whether the stored value (if any) was read in full; logs what was not.
bool storedRulesReadable(const Preferences& preferences, std::optional<PostprocessingRules>* rules = nullptr) {
    auto stored = preferences.store().objectForKey(keys::postprocessingRules);
    if (!stored) return true;
    const PropertyData* data = stored->asData();
    std::vector<std::string> skipped;
    auto decoded = data ? decodeRules(*data, &skipped) : std::nullopt;
    if (rules) {
        if (!decoded) logLine("postprocessing rules: the stored value is not a list of rules; using the defaults");
        for (const auto& why : skipped) logLine("postprocessing rules: skipped ", why);
        *rules = std::move(decoded);
    }
    return decoded && skipped.empty();
}

}  // namespace

const PostprocessingRules& defaultRules() {
    static const PostprocessingRules rules = [] {
        struct Row {
            const char* phrase;
            const char* replacement;
        };
        static constexpr Row rows[] = {
            {"new line", "\\n"},
            {"new paragraph", "\\n\\n"},
            {"open parenthesis", "("},
            {"close parenthesis", ")"},
            {"open curly", "{"},
            {"close curly", "}"},
            {"open bracket", "["},
            {"close bracket", "]"},
            {"open quote", "\u201C"},
            {"close quote", "\u201D"},
            {"dollar sign", "$"},
            {"percent sign", "%"},
            {"at sign", "@"},
            {"at symbol", "@"},
            {"hash sign", "#"},
            {"pound sign", "#"},
        };
        PostprocessingRules built;
        for (const auto& row : rows) built.push_back({Uuid::random(), row.phrase, row.replacement, true});
        return built;
    }();
    return rules;
}

PostprocessingRules loadRules(Preferences& preferences) {
    std::optional<PostprocessingRules> rules;
    storedRulesReadable(preferences, &rules);
    if (!rules) return defaultRules();

    // Earlier versions stored straight quotes for the quote rules.
    bool migrated = false;
    for (auto& rule : *rules) {
        if (rule.replacement != "\"") continue;
        auto phrase = postprocessing::lowerCased(postprocessing::fromUtf8(rule.phrase));
        if (phrase == icu::UnicodeString(u"open quote")) {
            rule.replacement = "\u201C";
            migrated = true;
        } else if (phrase == icu::UnicodeString(u"close quote")) {
            rule.replacement = "\u201D";
            migrated = true;
        }
    }
    if (migrated) saveRules(preferences, *rules);
    return std::move(*rules);
}

void saveRules(Preferences& preferences, const PostprocessingRules& rules) {
    auto data = encodeRules(rules);
    if (!data) return;
    if (!storedRulesReadable(preferences)) {
        preferences.keepValueAside(keys::postprocessingRules, "was not readable in full");
    }
    preferences.setPostprocessingRulesData(std::move(*data));
}

}  // namespace wordlark
