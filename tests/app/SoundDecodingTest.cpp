#include "platform/linux/PulseSoundPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace wordlark {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put32(Bytes& b, std::uint32_t v) {
    for (int shift : {24, 16, 8, 0}) b.push_back(static_cast<std::uint8_t>(v >> shift));
}
void put16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}
void putId(Bytes& b, const char* id) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(id[i]));
}

// The 80-bit extended form of a whole number of hertz.
void putRate(Bytes& b, std::uint32_t hz) {
    if (hz == 0) {
        b.insert(b.end(), 10, 0);
        return;
    }
    int exponent = 31;
    while (!(hz & 0x80000000u)) {
        hz <<= 1;
        --exponent;
    }
    put16(b, static_cast<std::uint16_t>(16383 + exponent));
    put32(b, hz);
    put32(b, 0);
}

struct AiffFields {
    const char* form = "AIFF";
    std::uint16_t channels = 1;
    std::uint32_t frames = 2;
    std::uint16_t bits = 16;
    std::uint32_t rate = 44100;
    const char* compression = "NONE";  // AIFC only
    std::string_view data{"\x40\x00\xC0\x00", 4};
    std::uint32_t soundOffset = 0;
    bool withSound = true;
    std::int64_t soundSizeLie = 0;  // added to the SSND chunk's stated size
};

Bytes build(const AiffFields& s) {
    Bytes comm;
    put16(comm, s.channels);
    put32(comm, s.frames);
    put16(comm, s.bits);
    putRate(comm, s.rate);
    if (std::string(s.form) == "AIFC") {
        putId(comm, s.compression);
        comm.push_back(0);  // empty name
        comm.push_back(0);  // pad
    }
    Bytes body;
    putId(body, s.form);
    putId(body, "COMM");
    put32(body, static_cast<std::uint32_t>(comm.size()));
    body.insert(body.end(), comm.begin(), comm.end());
    if (s.withSound) {
        putId(body, "SSND");
        put32(body, static_cast<std::uint32_t>(8 + s.soundOffset + s.data.size() + s.soundSizeLie));
        put32(body, s.soundOffset);
        put32(body, 0);
        body.insert(body.end(), s.soundOffset, 0);
        body.insert(body.end(), s.data.begin(), s.data.end());
    }
    Bytes file;
    putId(file, "FORM");
    put32(file, static_cast<std::uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

TEST(AiffDecoding, DecodesTheSupportedLayoutsAndRefusesMalformedFiles) {
    struct Case {
        const char* name;
        AiffFields fields;
        std::optional<std::vector<float>> expected;  // none: refused
        std::uint8_t channels = 1;
    };
    const Case cases[] = {
        {"16-bit mono", {}, std::vector<float>{0.5f, -0.5f}},
        {"8-bit stereo", {.channels = 2, .frames = 1, .bits = 8, .data = "\x80\x40"},
         std::vector<float>{-1.0f, 0.5f}, 2},
        {"24-bit", {.frames = 1, .bits = 24, .data = {"\x20\x00\x00", 3}}, std::vector<float>{0.25f}},
        {"12-bit samples fill two bytes, left-justified", {.frames = 1, .bits = 12, .data = {"\x40\x00", 2}},
         std::vector<float>{0.5f}},
        {"AIFC little-endian", {.form = "AIFC", .compression = "sowt", .data = {"\x00\x40\x00\xC0", 4}},
         std::vector<float>{0.5f, -0.5f}},
        {"AIFC float",
         {.form = "AIFC", .frames = 1, .bits = 32, .compression = "fl32", .data = {"\x3E\x80\x00\x00", 4}},
         std::vector<float>{0.25f}},
        {"sound data after an offset", {.soundOffset = 3}, std::vector<float>{0.5f, -0.5f}},
        {"fewer frames than declared: what is there", {.frames = 100}, std::vector<float>{0.5f, -0.5f}},
        {"not an AIFF form", {.form = "WAVE"}, std::nullopt},
        {"unknown compression", {.form = "AIFC", .compression = "ulaw"}, std::nullopt},
        {"no channels", {.channels = 0}, std::nullopt},
        {"too many bits", {.bits = 40}, std::nullopt},
        {"no sample rate", {.rate = 0}, std::nullopt},
        {"no sound data", {.withSound = false}, std::nullopt},
        {"sound chunk longer than the file", {.soundSizeLie = 1000}, std::nullopt},
        {"sound offset past the chunk", {.soundOffset = 8, .soundSizeLie = -12}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sound = decodeAiff(build(c.fields));
        ASSERT_EQ(sound.has_value(), c.expected.has_value());
        if (!sound) continue;
        EXPECT_EQ(sound->samples, *c.expected);
        EXPECT_EQ(sound->channels, c.channels);
        EXPECT_EQ(sound->sampleRate, 44100u);
    }
}

Bytes readBundled(const std::string& name) {
    std::ifstream file(std::string(WORDLARK_SOURCE_DIR) + "/resources/sounds/" + name + ".aiff", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

TEST(AiffDecoding, BundledSoundsAreShortAndSoft) {
    for (const char* name : {"start", "stop", "ready"}) {
        SCOPED_TRACE(name);
        auto sound = decodeAiff(readBundled(name));
        ASSERT_TRUE(sound);
        EXPECT_EQ(sound->channels, 1);
        const double seconds = static_cast<double>(sound->samples.size()) / sound->sampleRate;
        EXPECT_GT(seconds, 0.1);
        EXPECT_LT(seconds, 0.6);
        float peak = 0;
        for (float s : sound->samples) peak = std::max(peak, std::fabs(s));
        EXPECT_GT(peak, 0.1f);
        EXPECT_LT(peak, 0.5f);
    }
}

TEST(AiffDecoding, EveryTruncationIsRefusedOrShorter) {
    const Bytes whole = readBundled("start");
    const auto full = decodeAiff(whole);
    ASSERT_TRUE(full);
    for (std::size_t length = 0; length < whole.size(); length += 7) {
        auto sound = decodeAiff(std::span(whole.data(), length));
        if (sound) {
            EXPECT_LE(sound->samples.size(), full->samples.size());
        }
    }
}

}  // namespace
}  // namespace wordlark
