/*
 * Builds the token table of a Whisper vocabulary and turns token ids back into bytes, text or
 * readable names. create() derives the positions of the special tokens from the vocabulary size,
 * writes the 256 single-byte tokens over the stored ones and only then searches the table for
 * non-speech tokens, since that search relies on the single bytes being there. The lookups
 * afterwards only read this table, and decode() passes the joined bytes through validUtf8().
 */
#include "engine/Vocabulary.h"

#include "common/Log.h"
#include "engine/Languages.h"

#include <unicode/utf8.h>

#include <array>
#include <cstdio>
#include <set>
#include <unordered_map>

namespace wordlark::engine {
namespace {

// The bytes of tokens 0..255 of the byte-level vocabulary.
std::array<unsigned char, 256> singleByteOrder() {
    // The three ranges taken first fill tokens 0..93, 94..105 and 106..187, and the other 68 bytes
    // follow from 188. Bytes 0x00..0x20 lead those, so the space (0x20) becomes token 220.
    std::array<unsigned char, 256> order{};
    std::array<bool, 256> taken{};
    std::size_t next = 0;
    // The counter is an int because an unsigned char could never exceed a last byte of 0xFF, and
    // the loop would not end.
    auto take = [&](int first, int last) {
        for (int b = first; b <= last; ++b) {
            order[next++] = static_cast<unsigned char>(b);
            taken[std::size_t(b)] = true;
        }
    };
    take('!', '~');
    take(0xA1, 0xAC);
    take(0xAE, 0xFF);
    for (int b = 0; b < 256; ++b) {
        if (!taken[std::size_t(b)]) order[next++] = static_cast<unsigned char>(b);
    }
    return order;
}

// The symbols of nonSpeechTokens(): each stands alone or after a space.
constexpr std::string_view kNonSpeechSymbols[] = {
    "\"", "#", "(", ")", "*", "+", "/", ":", ";", "<", "=", ">", "@", "[", "\\", "]", "^", "_", "`", "{", "|", "}", "~",
    "\u300C", "\u300D", "\u300E", "\u300F",  // 「」『』
    "<<", ">>", "<<<", ">>>", "--", "---", "-(", "-[", "('", "(\"", "((", "))", "(((", ")))", "[[", "]]", "{{", "}}",
    "\u266A\u266A", "\u266A\u266A\u266A",  // ♪♪ ♪♪♪
};
// Music signs, suppressed by their first token even when they take several
// (their UTF-8 forms share the first two bytes).
constexpr std::string_view kMusicSigns[] = {"\u2669", "\u266A", "\u266B", "\u266C", "\u266D", "\u266E", "\u266F"};

// Makes one pass over the vocabulary instead of one search per string. An entry stays at -1 until
// a token with exactly those bytes turns up, so strings that are not a single token are skipped
// later.
std::vector<int> findNonSpeechTokens(const std::vector<std::string>& tokens) {
    // Every string whose token is wanted, and for the music signs every
    // prefix, of which the longest found is the first token.
    std::unordered_map<std::string, int> wanted;
    for (std::string_view symbol : kNonSpeechSymbols) {
        wanted.emplace(std::string(symbol), -1);
        wanted.emplace(" " + std::string(symbol), -1);
    }
    for (std::string_view sign : kMusicSigns) {
        for (const std::string& form : {std::string(sign), " " + std::string(sign)}) {
            for (std::size_t n = 1; n <= form.size(); ++n) wanted.emplace(form.substr(0, n), -1);
        }
    }
    wanted.emplace(" -", -1);
    wanted.emplace(" '", -1);
    for (std::size_t t = 0; t < tokens.size(); ++t) {
        auto it = wanted.find(tokens[t]);
        // When two tokens have the same bytes, the lowest id wins.
        if (it != wanted.end() && it->second < 0) it->second = int(t);
    }
    std::set<int> found;
    auto take = [&](const std::string& text) {
        auto it = wanted.find(text);
        if (it != wanted.end() && it->second >= 0) found.insert(it->second);
    };
    for (std::string_view symbol : kNonSpeechSymbols) {
        take(std::string(symbol));
        take(" " + std::string(symbol));
    }
    for (std::string_view sign : kMusicSigns) {
        for (const std::string& form : {std::string(sign), " " + std::string(sign)}) {
            // U+2669 is E2 99 A9, so without the space this tries three bytes, then two, then one.
            // Each prefix was entered in the map above, so find() cannot miss, and the single
            // bytes set by create() give a hit at n = 1 at the latest.
            for (std::size_t n = form.size(); n > 0; --n) {
                auto it = wanted.find(form.substr(0, n));
                if (it->second >= 0) {
                    found.insert(it->second);
                    break;
                }
            }
        }
    }
    take(" -");
    take(" '");
    // The set sorts the ids and merges repeats, which arise when several music signs share a first
    // token.
    return {found.begin(), found.end()};
}

}  // namespace

Result<Vocabulary, std::string> Vocabulary::create(int size, std::vector<std::string> storedTokens) {
    if (size != 51864 && size != 51865 && size != 51866) {
        return fail(concat("the vocabulary size ", size, " is not one of the known Whisper layouts"));
    }
    Vocabulary v;
    v.size_ = size;
    v.endOfText_ = size == 51864 ? 50256 : 50257;
    // For 51865 this is 50364, which puts translate at 50358 and leaves 50259..50357 for 99
    // languages.
    v.timestampBegin_ = size - kTimestampTokens;
    // Stored entries from end-of-text on are cut, so the table holds text tokens only.
    if (int(storedTokens.size()) > v.endOfText_) storedTokens.resize(std::size_t(v.endOfText_));
    v.tokens_ = std::move(storedTokens);
    if (v.tokens_.size() < 256) v.tokens_.resize(256);
    const auto bytes = singleByteOrder();
    for (std::size_t i = 0; i < 256; ++i) v.tokens_[i] = std::string(1, char(bytes[i]));
    v.nonSpeechTokens_ = findNonSpeechTokens(v.tokens_);
    return v;
}

std::optional<int> Vocabulary::languageOfToken(int token) const {
    const int index = token - startOfTranscript() - 1;
    if (index < 0 || index >= languageCount()) return std::nullopt;
    return index;
}

std::string_view Vocabulary::bytes(int token) const {
    // The view points into this vocabulary's storage and must not outlive it.
    if (!isText(token) || token >= int(tokens_.size())) return {};
    return tokens_[std::size_t(token)];
}

std::string Vocabulary::decode(std::span<const int> tokens) const {
    std::string raw;
    for (int token : tokens) raw += bytes(token);
    return validUtf8(raw);
}

std::string Vocabulary::describe(int token) const {
    if (isText(token)) return std::string(bytes(token));
    if (isTimestamp(token)) {
        char buffer[32];
        // With timestamps beginning at 50364, token 50426 is step 62 and gives "<|1.24|>".
        std::snprintf(buffer, sizeof buffer, "<|%.2f|>", (token - timestampBegin_) * kTimestampStep);
        return buffer;
    }
    if (auto language = languageOfToken(token)) return concat("<|", languageCodes()[std::size_t(*language)], "|>");
    if (token == endOfText_) return "<|endoftext|>";
    if (token == startOfTranscript()) return "<|startoftranscript|>";
    if (token == translate()) return "<|translate|>";
    if (token == transcribe()) return "<|transcribe|>";
    if (token == startOfLm()) return "<|startoflm|>";
    if (token == startOfPrevious()) return "<|startofprev|>";
    if (token == noSpeech()) return "<|nospeech|>";
    if (token == noTimestamps()) return "<|notimestamps|>";
    // Ids outside the vocabulary end here too, so -1 gives "<|-1|>".
    return concat("<|", token, "|>");
}

std::string validUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::int32_t length = std::int32_t(bytes.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // U8_NEXT moves i past the sequence it read and makes c negative when that is ill-formed,
        // so the loop advances either way. The bytes 'a', E2, 99, 'b' come out as "ab".
        if (c >= 0) out.append(bytes.data() + start, std::size_t(i - start));
    }
    return out;
}

}  // namespace wordlark::engine
