#pragma once
// The prompt made of the user's vocabulary: the words and phrases, trimmed,
// joined by ", " after one leading space (" Kubernetes, Jane Doe, gRPC"),
// encoded as the text before the window's own tokens. The prompt holds at
// most kMaxVocabularyPromptTokens tokens, which with start-of-previous fill
// the half of the decoder context that earlier text may take; words that do
// not fit are left out from the end of the list.

#include "engine/BpeEncoder.h"

#include <span>
#include <string>
#include <vector>

namespace wordlark::engine {

inline constexpr int kMaxVocabularyPromptTokens = 223;

struct VocabularyPrompt {
    std::vector<int> tokens;
    int wordsUsed = 0;
    int wordsLeftOut = 0;  // at the end of the list
};

// The prompt text of `words` (empty entries skipped); empty when none is left.
std::string vocabularyPromptText(std::span<const std::string> words);

VocabularyPrompt buildVocabularyPrompt(const BpeEncoder& encoder, std::span<const std::string> words,
                                       int maxTokens = kMaxVocabularyPromptTokens);

}  // namespace wordlark::engine
