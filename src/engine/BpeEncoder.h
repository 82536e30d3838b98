#pragma once
// Text to tokens for a Whisper vocabulary: the byte-level BPE that the
// vocabulary's own order defines. A token's id is its merge rank, so a piece
// of text starts as one token per byte and the adjacent pair whose joined
// bytes form the lowest-id token is merged, again and again, until no pair
// forms a token.
//
// Before merging, text is cut into pieces by the GPT-2 pattern: the English
// contractions ('s 't 're 've 'm 'll 'd), runs of letters, runs of digits and
// runs of other symbols (each with at most one leading space), and runs of
// white space (a run before a non-space keeps its last space for the next
// piece). Tokens never cross a piece boundary.
//
// decode(encode(text)) gives back any valid UTF-8 text byte for byte. Text
// that looks like a special token ("<|en|>") is encoded as plain text.
//
// Immutable after creation; encode() may run on several threads at once.

#include "common/Result.h"
#include "engine/Vocabulary.h"

#include <unicode/regex.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace wordlark::engine {

class BpeEncoder {
public:
    // Copies what it needs of `vocabulary` (its text tokens).
    static Result<BpeEncoder, std::string> create(const Vocabulary& vocabulary);

    std::vector<int> encode(std::string_view text) const;

    BpeEncoder(BpeEncoder&&) noexcept;
    BpeEncoder& operator=(BpeEncoder&&) noexcept;
    ~BpeEncoder();

private:
    BpeEncoder() = default;
    void encodePiece(std::string_view piece, std::vector<int>& out) const;
    int rankOf(std::string_view bytes) const;

    std::vector<std::string> tokens_;                    // token id → bytes
    std::unordered_map<std::string_view, int> ranks_;    // bytes → lowest id; views into tokens_
    int byteTokens_[256] = {};
    std::unique_ptr<icu::RegexPattern> pattern_;
};

}  // namespace wordlark::engine
