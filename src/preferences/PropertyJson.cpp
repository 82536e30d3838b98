#include "preferences/PropertyJson.h"

#include <algorithm>
#include <cmath>

namespace wordlark {

using nlohmann::json;

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

json doubleToJson(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    return d;
}

std::optional<double> doubleFromJson(const json& j) {
    if (j.is_number()) return j.get<double>();
    if (j.is_string()) {
        auto s = j.get<std::string>();
        if (s == "nan") return std::nan("");
        if (s == "inf") return HUGE_VAL;
        if (s == "-inf") return -HUGE_VAL;
    }
    return std::nullopt;
}

}  // namespace

std::string base64Encode(const PropertyData& data) {
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < data.size(); i += 3) {
        std::uint32_t chunk = std::uint32_t(data[i]) << 16;
        if (i + 1 < data.size()) chunk |= std::uint32_t(data[i + 1]) << 8;
        if (i + 2 < data.size()) chunk |= data[i + 2];
        out += kAlphabet[(chunk >> 18) & 63];
        out += kAlphabet[(chunk >> 12) & 63];
        out += i + 1 < data.size() ? kAlphabet[(chunk >> 6) & 63] : '=';
        out += i + 2 < data.size() ? kAlphabet[chunk & 63] : '=';
    }
    return out;
}

std::optional<PropertyData> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    PropertyData out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        int pad = 0;
        std::uint32_t chunk = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            char c = text[i + j];
            if (c == '=') {
                // Padding only at the very end, at most two characters.
                if (i + 4 != text.size() || j < 2) return std::nullopt;
                ++pad;
                chunk <<= 6;
                continue;
            }
            if (pad) return std::nullopt;
            int v = value(c);
            if (v < 0) return std::nullopt;
            chunk = chunk << 6 | std::uint32_t(v);
        }
        out.push_back(std::uint8_t(chunk >> 16));
        if (pad < 2) out.push_back(std::uint8_t(chunk >> 8));
        if (pad < 1) out.push_back(std::uint8_t(chunk));
    }
    return out;
}

json propertyToJson(const PropertyValue& value) {
    switch (value.type()) {
    case PropertyValue::Type::boolean: return {{"bool", *value.asBool()}};
    case PropertyValue::Type::integer: return {{"int", *value.asInteger()}};
    case PropertyValue::Type::real: return {{"double", doubleToJson(*value.asDouble())}};
    case PropertyValue::Type::string: return {{"string", *value.asString()}};
    case PropertyValue::Type::data: return {{"data", base64Encode(*value.asData())}};
    case PropertyValue::Type::array: {
        json items = json::array();
        for (auto& item : *value.asArray()) items.push_back(propertyToJson(item));
        return {{"array", std::move(items)}};
    }
    case PropertyValue::Type::dictionary: {
        json members = json::object();
        for (auto& [key, item] : *value.asDictionary()) members[key] = propertyToJson(item);
        return {{"dict", std::move(members)}};
    }
    }
    return nullptr;
}

std::optional<PropertyValue> propertyFromJson(const json& j) {
    if (!j.is_object() || j.size() != 1) return std::nullopt;
    // key() and value() refer into the document itself; a structured binding
    // of *items().begin() would refer into a temporary iterator instead.
    const auto member = j.begin();
    const std::string& tag = member.key();
    const json& v = member.value();
    if (tag == "bool" && v.is_boolean()) return PropertyValue(v.get<bool>());
    if (tag == "int" && v.is_number_integer()) {
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(INT64_MAX)) return std::nullopt;
        return PropertyValue(v.get<std::int64_t>());
    }
    if (tag == "double") {
        if (auto d = doubleFromJson(v)) return PropertyValue(*d);
        return std::nullopt;
    }
    if (tag == "string" && v.is_string()) return PropertyValue(v.get<std::string>());
    if (tag == "data" && v.is_string()) {
        if (auto bytes = base64Decode(v.get_ref<const std::string&>())) return PropertyValue(std::move(*bytes));
        return std::nullopt;
    }
    if (tag == "array" && v.is_array()) {
        PropertyArray items;
        for (auto& item : v) {
            auto decoded = propertyFromJson(item);
            if (!decoded) return std::nullopt;
            items.push_back(std::move(*decoded));
        }
        return PropertyValue(std::move(items));
    }
    if (tag == "dict" && v.is_object()) {
        PropertyDictionary members;
        for (auto& [key, item] : v.items()) {
            auto decoded = propertyFromJson(item);
            if (!decoded) return std::nullopt;
            members.emplace(key, std::move(*decoded));
        }
        return PropertyValue(std::move(members));
    }
    return std::nullopt;
}

std::string encodePropertyDictionary(const PropertyDictionary& values, const UnreadableMembers* keep) {
    json document = json::object();
    for (auto& [key, value] : values) document[key] = propertyToJson(value);
    // Strings are UTF-8; a malformed sequence is written as U+FFFD rather
    // than failing the whole write.
    std::string out = document.dump(2, ' ', false, json::error_handler_t::replace);
    std::string kept;
    if (keep) {
        for (const auto& [key, text] : *keep) {
            if (values.count(key)) continue;
            kept += ",\n  " + json(key).dump(-1, ' ', false, json::error_handler_t::replace) + ": " + text;
        }
    }
    if (kept.empty()) return out + "\n";
    if (values.empty()) return "{\n" + kept.substr(2) + "\n}\n";
    out.insert(out.size() - 2, kept);  // before the closing "\n}"
    return out + "\n";
}

std::string encodeRawMembers(const UnreadableMembers& members) {
    std::string out = "{";
    bool first = true;
    for (const auto& [key, text] : members) {
        out += first ? "\n  " : ",\n  ";
        out += json(key).dump(-1, ' ', false, json::error_handler_t::replace) + ": " + text;
        first = false;
    }
    return out + (first ? "}\n" : "\n}\n");
}

std::string excerptForLog(std::string_view text) {
    constexpr std::size_t kShown = 80;
    if (text.size() <= kShown + 40) return std::string(text);
    std::size_t cut = kShown;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
    return std::string(text.substr(0, cut)) + "… (" + std::to_string(text.size()) + " bytes)";
}

Result<std::vector<JsonMember>, Error> splitJsonObject(std::string_view text) {
    // The parser of accept() keeps its nesting on the heap: any depth is safe.
    if (!json::accept(text.begin(), text.end())) return fail(Error::failed("not valid JSON"));
    // From here on the text is known to be valid JSON, so the scan below
    // needs to tell strings, brackets and separators apart only.
    std::size_t i = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;  // a byte-order mark, as the parser skips it
    auto skipSpace = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    };
    auto pastString = [&](std::size_t at) {  // `at` is at the opening quote
        for (++at; text[at] != '"'; ++at) {
            if (text[at] == '\\') ++at;
        }
        return at + 1;
    };
    skipSpace();
    if (text[i] != '{') return fail(Error::failed("not a JSON object"));
    ++i;
    std::vector<JsonMember> members;
    skipSpace();
    if (text[i] == '}') return members;
    while (true) {
        skipSpace();
        const std::size_t keyEnd = pastString(i);
        JsonMember member;
        member.key = json::parse(text.substr(i, keyEnd - i)).get<std::string>();
        i = keyEnd;
        skipSpace();
        ++i;  // ':'
        skipSpace();
        const std::size_t start = i;
        int depth = 0;
        while (true) {
            const char c = text[i];
            if (c == '"') {
                i = pastString(i);
                if (depth == 0) break;
            } else if (c == '{' || c == '[') {
                member.depth = std::max(member.depth, ++depth);
                ++i;
            } else if (c == '}' || c == ']') {
                if (depth == 0) break;  // the end of the document's object, after a number or literal
                ++i;
                if (--depth == 0) break;
            } else if (depth == 0 && (c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
                break;
            } else {
                ++i;
            }
        }
        member.text = text.substr(start, i - start);
        members.push_back(std::move(member));
        skipSpace();
        if (text[i] != ',') break;  // '}'
        ++i;
    }
    return members;
}

bool withinValueLimits(const JsonMember& member, int extraLevels) {
    return member.depth <= kMaxValueDepth + extraLevels && member.text.size() <= kMaxValueBytes;
}

Result<PropertyDictionary, Error> decodePropertyDictionary(std::string_view text, UnreadableMembers* unreadable) {
    auto members = splitJsonObject(text);
    if (!members) return fail(members.error());
    PropertyDictionary values;
    // A key given twice takes its last value, as JSON parsers do.
    for (const auto& member : *members) {
        std::optional<PropertyValue> decoded;
        if (withinValueLimits(member)) {
            json item = json::parse(member.text, nullptr, /*allow_exceptions=*/false);
            if (!item.is_discarded()) decoded = propertyFromJson(item);
        }
        if (!decoded) {
            values.erase(member.key);
            if (unreadable) (*unreadable)[member.key] = std::string(member.text);
            continue;
        }
        if (unreadable) unreadable->erase(member.key);
        values.insert_or_assign(member.key, std::move(*decoded));
    }
    return values;
}

}  // namespace wordlark
