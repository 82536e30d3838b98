#pragma once
// The typed JSON form of property values, used by the preference file and
// the synced key-value file. Every value is an object with one member naming
// its type, so nothing is lost in the round trip:
//   {"bool": true} {"int": 3} {"double": 0.5} {"string": "x"}
//   {"data": "<base64>"} {"array": [...]} {"dict": {"key": {...}}}
// Doubles that JSON cannot hold are written as the strings "nan", "inf",
// "-inf".
//
// Stored documents come from disk and from other computers, so a reader
// bounds what one value may take: at most kMaxValueDepth levels of JSON
// nesting and kMaxValueBytes of text. A deeper or larger value is an
// unreadable value like any other malformed one (the readers below never
// build it, so nesting can never exhaust the stack).

#include "common/Error.h"
#include "common/PropertyValue.h"
#include "common/Result.h"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wordlark {

// Levels of arrays and objects in the JSON of one typed value: an array of
// strings takes 3 ({"array": [{"string": …}]}), each further level 2.
inline constexpr int kMaxValueDepth = 64;
inline constexpr std::size_t kMaxValueBytes = 8u << 20;

nlohmann::json propertyToJson(const PropertyValue& value);
// nullopt when the JSON is not a typed value.
std::optional<PropertyValue> propertyFromJson(const nlohmann::json& json);

// What a document held that is not a typed value, by key, as the JSON text
// of each member as it stood in the document (a hand edit such as
// "theme": "light", or a value nested too deep).
using UnreadableMembers = std::map<std::string, std::string, std::less<>>;

// A whole dictionary of typed values as a JSON document, and back. Members
// of `keep` whose key is not in `values` are written too, as their text
// stands (what could not be read is carried over, not dropped).
std::string encodePropertyDictionary(const PropertyDictionary& values, const UnreadableMembers* keep = nullptr);

// A JSON object of the members' texts as they stand ({"key": <text>, …}).
std::string encodeRawMembers(const UnreadableMembers& members);

// A short excerpt of a member's text for a log line: a long one is cut,
// with its size.
std::string excerptForLog(std::string_view text);

// One member of a JSON object's text: its key and its value's text.
struct JsonMember {
    std::string key;
    std::string_view text;  // into the document
    int depth = 0;          // levels of nesting of the value (0 for a scalar)
};
// The members of a document that is a JSON object, in order, without
// building their values (no recursion: any depth is safe). Fails, saying
// why, when the text is not valid JSON or not an object.
Result<std::vector<JsonMember>, Error> splitJsonObject(std::string_view text);
// Whether a member's value is within kMaxValueDepth + `extraLevels` and
// kMaxValueBytes, so that it may be parsed.
bool withinValueLimits(const JsonMember& member, int extraLevels = 0);

// Fails, saying why, when the text is not a JSON object at all. A member
// whose value is not a typed value is left out of the result and listed in
// `unreadable` (when given) with its text; the others are kept.
Result<PropertyDictionary, Error> decodePropertyDictionary(std::string_view text,
                                                           UnreadableMembers* unreadable = nullptr);

std::string base64Encode(const PropertyData& data);
std::optional<PropertyData> base64Decode(std::string_view text);

}  // namespace wordlark
