#include "preferences/PropertyJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace wordlark {
namespace {

PropertyDictionary everyType() {
    PropertyData bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
    return {
        {"bool", PropertyValue(false)},
        {"int", PropertyValue(std::int64_t{-9007199254740993})},  // not representable as a double
        {"intMax", PropertyValue(std::numeric_limits<std::int64_t>::max())},
        {"double", PropertyValue(0.1)},
        {"wholeDouble", PropertyValue(300.0)},  // must not come back as an integer
        {"tiny", PropertyValue(5e-324)},
        {"inf", PropertyValue(-std::numeric_limits<double>::infinity())},
        {"string", PropertyValue("naïve “quotes” \n 日本語 🎙️")},
        {"empty", PropertyValue("")},
        {"data", PropertyValue(bytes)},
        {"emptyData", PropertyValue(PropertyData{})},
        {"array", PropertyValue(PropertyArray{PropertyValue(1), PropertyValue("two"), PropertyValue(3.0)})},
        {"dict", PropertyValue(PropertyDictionary{{"org.example", PropertyValue(PropertyArray{"Search…"})}})},
    };
}

TEST(PropertyJson, EveryTypeRoundTripsExactly) {
    auto values = everyType();
    auto decoded = decodePropertyDictionary(encodePropertyDictionary(values));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, values);
    EXPECT_TRUE(decoded->at("wholeDouble").isDouble());
    EXPECT_TRUE(decoded->at("bool").isBool());
}

TEST(PropertyJson, NanSurvives) {
    PropertyDictionary values{{"nan", PropertyValue(std::nan(""))}};
    auto decoded = decodePropertyDictionary(encodePropertyDictionary(values));
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(std::isnan(*decoded->at("nan").asDouble()));
}

TEST(PropertyJson, DocumentsThatAreNoObjectAreRejectedWithAReason) {
    for (auto text : {"", "{", "[]", "\"a\"", "{\"a\": {\"bool\": true}"}) {
        auto decoded = decodePropertyDictionary(text);
        ASSERT_FALSE(decoded) << text;
        EXPECT_FALSE(decoded.error().message.empty()) << text;
    }
}

// One member of the wrong shape (a hand edit) costs that member only: the
// others are read, and the bad one is handed back as text.
TEST(PropertyJson, AMalformedMemberIsLeftOutAndHandedBack) {
    const char* bad[] = {
        "1", "{\"bool\": 1}", "{\"int\": 1.5}", "{\"data\": \"abc\"}", "{\"data\": \"a===\"}",
        "{\"bool\": true, \"int\": 1}", "{\"array\": [1]}", "{\"int\": 18446744073709551615}", "\"light\"",
        "{\"dict\": {\"k\": null}}",
    };
    for (auto value : bad) {
        std::string text = std::string("{\"keep\": {\"string\": \"x\"}, \"theme\": ") + value + "}";
        UnreadableMembers unreadable;
        auto decoded = decodePropertyDictionary(text, &unreadable);
        ASSERT_TRUE(decoded) << text;
        EXPECT_EQ(*decoded, (PropertyDictionary{{"keep", PropertyValue("x")}})) << text;
        ASSERT_EQ(unreadable.size(), 1u) << text;
        EXPECT_EQ(nlohmann::json::parse(unreadable.at("theme")), nlohmann::json::parse(value)) << text;
    }
}

TEST(PropertyJson, Base64MatchesTheStandardAlphabetAndPadding) {
    struct Case {
        const char* plain;
        const char* encoded;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe", "//4="}};
    for (auto& c : cases) {
        EXPECT_EQ(base64Encode(dataFromString(c.plain)), c.encoded);
        EXPECT_EQ(base64Decode(c.encoded), dataFromString(c.plain));
    }
}

}  // namespace
}  // namespace wordlark
