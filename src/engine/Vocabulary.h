#pragma once
// The byte-level BPE vocabulary of a Whisper model and the places of its
// special tokens. Text tokens are byte strings; a character of several
// UTF-8 bytes may be split over consecutive tokens, so text is assembled from
// the bytes of a whole token sequence before it is checked as UTF-8.
//
// Model files store each token's raw bytes; about 1,500 tokens of the
// multilingual vocabulary are partial UTF-8 sequences (pieces of CJK
// characters, emoji, accented letters) that form characters only with their
// neighbours. A token whose bytes are U+FFFD itself stays one. The first 256
// tokens are the 256 single bytes in the vocabulary's fixed order (printable
// ASCII '!'..'~', then bytes 0xA1..0xAC and 0xAE..0xFF, then the remaining
// bytes in increasing order); they are set from that order, so a file that
// stores fewer tokens still has them.
//
// Special tokens follow the stored ones: end-of-text, start-of-transcript,
// one token per language, translate, transcribe, start-of-LM,
// start-of-previous, no-speech, no-timestamps, then 1501 timestamp tokens
// for 0.00 s to 30.00 s in steps of 0.02 s. The English-only vocabulary
// (51864 tokens) begins them at 50256, the multilingual ones (51865, and
// 51866 with a hundredth language) at 50257.
//
// Immutable after creation; safe to share between threads.

#include "common/Result.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wordlark::engine {

inline constexpr int kTimestampTokens = 1501;
inline constexpr double kTimestampStep = 0.02;  // seconds per timestamp token

class Vocabulary {
public:
    // Fails when `size` is not one of the known layouts.
    static Result<Vocabulary, std::string> create(int size, std::vector<std::string> storedTokens);

    int size() const { return size_; }
    bool isMultilingual() const { return size_ >= 51865; }

    int endOfText() const { return endOfText_; }
    int startOfTranscript() const { return endOfText_ + 1; }
    int translate() const { return timestampBegin_ - 6; }
    int transcribe() const { return timestampBegin_ - 5; }
    int startOfLm() const { return timestampBegin_ - 4; }
    int startOfPrevious() const { return timestampBegin_ - 3; }
    int noSpeech() const { return timestampBegin_ - 2; }
    int noTimestamps() const { return timestampBegin_ - 1; }
    int timestampBegin() const { return timestampBegin_; }

    // Languages this vocabulary has tokens for (their codes are the first
    // languageCount() entries of languageCodes()).
    int languageCount() const { return translate() - startOfTranscript() - 1; }
    int languageToken(int languageIndex) const { return startOfTranscript() + 1 + languageIndex; }
    std::optional<int> languageOfToken(int token) const;

    bool isText(int token) const { return token >= 0 && token < endOfText_; }
    bool isTimestamp(int token) const { return token >= timestampBegin_ && token < size_; }

    // The bytes of a text token (empty for special tokens and unknown ids).
    std::string_view bytes(int token) const;
    // The text of a token sequence: the bytes of its text tokens joined, as
    // valid UTF-8 (ill-formed or incomplete byte sequences are dropped).
    std::string decode(std::span<const int> tokens) const;
    // A readable form of any token, e.g. "<|en|>", "<|1.24|>" or the bytes.
    std::string describe(int token) const;

    // The tokens of symbols that are not speech and that decoding may be
    // told to suppress: quotes aside, the ASCII punctuation that is not
    // sentence punctuation (" # ( ) * + / : ; < = > @ [ \ ] ^ _ ` { | } ~),
    // CJK corner brackets, runs such as "<<", "--", "((" or "♪♪", each alone
    // or after a space when the vocabulary has it as one token; the first
    // token of the music signs ♩♪♫♬♭♮♯; and " -" and " '", which may not
    // start a word. Sorted.
    std::span<const int> nonSpeechTokens() const { return nonSpeechTokens_; }

    Vocabulary() = default;  // empty; only for holders filled later

private:
    int size_ = 0;
    int endOfText_ = 0;
    int timestampBegin_ = 0;
    std::vector<std::string> tokens_;
    std::vector<int> nonSpeechTokens_;
};

// Keeps the well-formed UTF-8 sequences of `bytes` and drops the rest.
std::string validUtf8(std::string_view bytes);

}  // namespace wordlark::engine
