#pragma once
// The typed JSON form of property values, used by the preference file and
// the synced key-value file. Every value is an object with one member naming
// its type, so nothing is lost in the round trip:
//   {"bool": true} {"int": 3} {"double": 0.5} {"string": "x"}
//   {"data": "<base64>"} {"array": [...]} {"dict": {"key": {...}}}
// Doubles that JSON cannot hold are written as the strings "nan", "inf",
// "-inf".

#include "common/Error.h"
#include "common/PropertyValue.h"
#include "common/Result.h"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>

namespace wordlark {

nlohmann::json propertyToJson(const PropertyValue& value);
// nullopt when the JSON is not a typed value.
std::optional<PropertyValue> propertyFromJson(const nlohmann::json& json);

// A whole dictionary of typed values as a JSON document, and back.
std::string encodePropertyDictionary(const PropertyDictionary& values);

// What a document held that is not a typed value, by key, as the JSON text
// of each member (a hand edit such as "theme": "light").
using UnreadableMembers = std::map<std::string, std::string, std::less<>>;

// Fails, saying why, when the text is not a JSON object at all. A member
// whose value is not a typed value is left out of the result and listed in
// `unreadable` (when given) with its text; the others are kept.
Result<PropertyDictionary, Error> decodePropertyDictionary(std::string_view text,
                                                           UnreadableMembers* unreadable = nullptr);

std::string base64Encode(const PropertyData& data);
std::optional<PropertyData> base64Decode(std::string_view text);

}  // namespace wordlark
