#include "engine/VocabularyPrompt.h"

namespace wordlark::engine {
namespace {

std::vector<std::string> cleaned(std::span<const std::string> words) {
    std::vector<std::string> out;
    for (const std::string& word : words) {
        const auto first = word.find_first_not_of(" \t\r\n");
        if (first == std::string::npos) continue;
        const auto last = word.find_last_not_of(" \t\r\n");
        out.push_back(word.substr(first, last - first + 1));
    }
    return out;
}

std::string joined(std::span<const std::string> words) {
    std::string text;
    for (const std::string& word : words) {
        text += text.empty() ? " " : ", ";
        text += word;
    }
    return text;
}

}  // namespace

std::string vocabularyPromptText(std::span<const std::string> words) { return joined(cleaned(words)); }

VocabularyPrompt buildVocabularyPrompt(const BpeEncoder& encoder, std::span<const std::string> words, int maxTokens) {
    const std::vector<std::string> list = cleaned(words);
    VocabularyPrompt prompt;
    // Word by word while the whole text still fits: where a word ends with a
    // symbol, the comma after it joins its last token, so the text is
    // encoded whole each time rather than word by word.
    for (std::size_t n = 1; n <= list.size(); ++n) {
        std::vector<int> tokens = encoder.encode(joined(std::span(list).first(n)));
        if (int(tokens.size()) > maxTokens) break;
        prompt.tokens = std::move(tokens);
        prompt.wordsUsed = int(n);
    }
    prompt.wordsLeftOut = int(list.size()) - prompt.wordsUsed;
    return prompt;
}

}  // namespace wordlark::engine
