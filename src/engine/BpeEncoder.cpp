#include "engine/BpeEncoder.h"

#include "common/Log.h"

#include <unicode/utext.h>

#include <climits>

namespace wordlark::engine {
namespace {

// The GPT-2 pre-tokenisation pattern in ICU syntax.
constexpr std::string_view kPiecePattern =
    R"('s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+)";

constexpr int kNoRank = INT_MAX;

}  // namespace

BpeEncoder::BpeEncoder(BpeEncoder&&) noexcept = default;
BpeEncoder& BpeEncoder::operator=(BpeEncoder&&) noexcept = default;
BpeEncoder::~BpeEncoder() = default;

Result<BpeEncoder, std::string> BpeEncoder::create(const Vocabulary& vocabulary) {
    BpeEncoder encoder;
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    encoder.pattern_.reset(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(icu::StringPiece(kPiecePattern.data(), int32_t(kPiecePattern.size()))), 0, where,
        status));
    if (U_FAILURE(status) || !encoder.pattern_) {
        return fail(concat("the text pattern does not compile: ", u_errorName(status)));
    }
    const int count = vocabulary.endOfText();
    encoder.tokens_.reserve(std::size_t(count));
    for (int t = 0; t < count; ++t) encoder.tokens_.emplace_back(vocabulary.bytes(t));
    encoder.ranks_.reserve(std::size_t(count));
    for (int t = 0; t < count; ++t) {
        const std::string& bytes = encoder.tokens_[std::size_t(t)];
        if (!bytes.empty()) encoder.ranks_.emplace(bytes, t);  // a repeated byte string keeps its lowest id
    }
    for (int b = 0; b < 256; ++b) {
        const char byte = char(b);
        auto it = encoder.ranks_.find(std::string_view(&byte, 1));
        if (it == encoder.ranks_.end()) return fail(concat("the vocabulary has no token for the byte ", b));
        encoder.byteTokens_[b] = it->second;
    }
    return encoder;
}

int BpeEncoder::rankOf(std::string_view bytes) const {
    auto it = ranks_.find(bytes);
    return it == ranks_.end() ? kNoRank : it->second;
}

std::vector<int> BpeEncoder::encode(std::string_view text) const {
    std::vector<int> out;
    if (text.empty()) return out;
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), int64_t(text.size()), &status);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(status));
    std::size_t done = 0;  // bytes of `text` encoded so far
    if (U_SUCCESS(status) && matcher) {
        matcher->reset(utext);
        while (matcher->find(status) && U_SUCCESS(status)) {
            // Offsets are byte offsets into the UTF-8 text.
            const auto start = std::size_t(matcher->start64(status));
            const auto end = std::size_t(matcher->end64(status));
            if (U_FAILURE(status) || end <= start || end > text.size()) break;
            // Bytes no piece took (never for well-formed text) go on as a piece of their own.
            if (start > done) encodePiece(text.substr(done, start - done), out);
            encodePiece(text.substr(start, end - start), out);
            done = end;
        }
    }
    utext_close(utext);
    if (done < text.size()) encodePiece(text.substr(done), out);
    return out;
}

void BpeEncoder::encodePiece(std::string_view piece, std::vector<int>& out) const {
    if (piece.size() == 1) {
        out.push_back(byteTokens_[static_cast<unsigned char>(piece[0])]);
        return;
    }
    // Parts of the piece, as their start offsets (plus the end); ranks[i]
    // is the token that parts i and i + 1 would form together.
    std::vector<std::size_t> starts(piece.size() + 1);
    for (std::size_t i = 0; i < starts.size(); ++i) starts[i] = i;
    auto pairRank = [&](std::size_t i) { return rankOf(piece.substr(starts[i], starts[i + 2] - starts[i])); };
    std::vector<int> ranks(piece.size() - 1);
    for (std::size_t i = 0; i < ranks.size(); ++i) ranks[i] = pairRank(i);

    while (!ranks.empty()) {
        std::size_t best = 0;
        for (std::size_t i = 1; i < ranks.size(); ++i) {
            if (ranks[i] < ranks[best]) best = i;
        }
        if (ranks[best] == kNoRank) break;
        // Parts best and best + 1 become one.
        starts.erase(starts.begin() + std::ptrdiff_t(best) + 1);
        ranks.erase(ranks.begin() + std::ptrdiff_t(best));
        if (best < ranks.size()) ranks[best] = pairRank(best);
        if (best > 0) ranks[best - 1] = pairRank(best - 1);
    }
    for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
        const std::string_view part = piece.substr(starts[i], starts[i + 1] - starts[i]);
        out.push_back(part.size() == 1 ? byteTokens_[static_cast<unsigned char>(part[0])] : rankOf(part));
    }
}

}  // namespace wordlark::engine
