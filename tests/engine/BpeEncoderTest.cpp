// Text to tokens under the real vocabularies: exact pieces and ids where the
// vocabulary itself tells the answer, and the round trip back to the text.
// Every test here needs the real vocabularies (EngineData.h) and skips
// without them.

#include "EngineTestSupport.h"
#include "engine/BpeEncoder.h"
#include "engine/VocabularyPrompt.h"

namespace wordlark::engine::testing {
namespace {

// The vocabulary is a function-local static of realVocabulary(), finished before the encoder is
// built and destroyed after it, so an encoder kept in a static below never outlives it.
BpeEncoder makeEncoder(const Vocabulary& vocabulary) {
    auto made = BpeEncoder::create(vocabulary);
    EXPECT_TRUE(made.ok());
    return std::move(*made);
}

// Builds an encoder the first time its layout is asked for and hands out the same one afterwards.
// The statics sit on separate paths on purpose: realVocabulary() throws when its head is missing,
// and some tests below check for one layout only, so asking for one must not load the other.
const BpeEncoder& encoderFor(bool multilingual) {
    if (multilingual) {
        static const BpeEncoder multi = makeEncoder(realVocabulary(true));
        return multi;
    }
    static const BpeEncoder english = makeEncoder(realVocabulary(false));
    return english;
}

const char* layoutName(bool multilingual) { return multilingual ? "multilingual" : "English-only"; }

// Joins the tokens' bytes just as the vocabulary stores them, so text that is not valid UTF-8 can
// be compared byte for byte without going through decode().
std::string rawBytes(const Vocabulary& v, const std::vector<int>& tokens) {
    std::string raw;
    for (int t : tokens) raw += v.bytes(t);
    return raw;
}

TEST(BpeEncoder, RoundTripsAnyText) {
    WORDLARK_NEEDS_REAL_VOCABULARY();
    struct Case {
        const char* name;
        std::string text;
    };
    // The texts lean on spots where cutting or merging could lose something: characters of several
    // bytes, emoji joined from several code points, digits outside ASCII, and runs of mixed white
    // space.
    const Case cases[] = {
        {"empty", ""},
        {"English", "The quick brown fox jumps over the lazy dog."},
        {"contractions", "It's what we'll do, isn't it? They're sure I'd've known."},
        {"accented", "Crème brûlée, naïve façade, Ærøskøbing, Đặng Thị Ngọc"},
        {"CJK", "東京都の天気は晴れです。북한산 등산로 中文分词测试"},
        {"emoji", "Ship it 🚀🚀 👩🏽‍💻 ❤️‍🔥 🇩🇪"},
        {"numbers", "3.14159 and 1,000,000 and ٣٤٥ and ⅧⅨ"},
        {"whitespace runs", "  two\tthen\n\nlines   \r\n trailing   "},
        {"only spaces", "     "},
        {"special-token look-alike", "<|endoftext|><|en|> text"},
        {"symbols", "C++ -> foo_bar::baz() // 50% @home #tag ~~~"},
        {"mixed scripts", "Kubernetes клaстер κόμβος クラスター"},
    };
    for (bool multilingual : {true, false}) {
        const Vocabulary& v = realVocabulary(multilingual);
        const BpeEncoder& encoder = encoderFor(multilingual);
        for (const Case& c : cases) {
            const auto tokens = encoder.encode(c.text);
            // Matters most for the look-alike case: "<|endoftext|>" typed by a user has to come
            // out as ordinary text tokens, not as the control token of that name.
            for (int t : tokens) ASSERT_TRUE(v.isText(t)) << c.name << ", " << layoutName(multilingual);
            EXPECT_EQ(v.decode(tokens), c.text) << c.name << ", " << layoutName(multilingual);
            // Holds in both directions: empty text gives no tokens, and a text of nothing but
            // spaces still gives some.
            EXPECT_EQ(tokens.empty(), c.text.empty()) << c.name;
        }
    }
}

TEST(BpeEncoder, KeepsEveryByteOfIllFormedText) {
    WORDLARK_NEEDS_REAL_VOCABULARY();
    // A lone lead byte at the end, the first two bytes of a three-byte character, and an embedded
    // nul. The explicit length 8 (3 + 1 + 4) is needed because a string built from the bare
    // literal would stop at the nul.
    const std::string texts[] = {"\xff\xfe bad \xc3", "half \xe6\x9d of a character", std::string("nul\0byte", 8)};
    for (bool multilingual : {true, false}) {
        for (const std::string& text : texts) {
            EXPECT_EQ(rawBytes(realVocabulary(multilingual), encoderFor(multilingual).encode(text)), text)
                << layoutName(multilingual);
        }
    }
}

TEST(BpeEncoder, CutsTextIntoThePublishedPieces) {
    WORDLARK_NEEDS_REAL_VOCABULARY();
    // Every expected piece is one token of both vocabularies.
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> pieces;
    };
    // In "a  b" the run of two spaces is split: the first is a piece of its own and the second
    // goes with the word, giving "a", " ", " b". Line breaks are not taken along in this way, so
    // "b" stands alone after "\n\n".
    const Case cases[] = {
        {"words take their leading space", "Hello world", {"Hello", " world"}},
        {"punctuation apart", "Hello, world!", {"Hello", ",", " world", "!"}},
        {"contraction 's", "it's", {"it", "'s"}},
        {"contraction 't", "don't", {"don", "'t"}},
        {"contraction 'm", "I'm", {"I", "'m"}},
        {"a space run leaves its last space to the word", "a  b", {"a", " ", " b"}},
        {"line breaks before a word", "a\n\nb", {"a", "\n", "\n", "b"}},
        {"single-token words", " the cat sat", {" the", " cat", " sat"}},
    };
    for (bool multilingual : {true, false}) {
        const Vocabulary& v = realVocabulary(multilingual);
        for (const Case& c : cases) {
            std::vector<int> expected;
            // Ids are looked up by their bytes because the two vocabularies may number the same
            // piece differently. A piece that is no single token makes tokenFor() report a
            // failure.
            for (const auto& piece : c.pieces) expected.push_back(tokenFor(v, piece));
            EXPECT_EQ(encoderFor(multilingual).encode(c.text), expected) << c.name << ", " << layoutName(multilingual);
        }
    }
}

TEST(BpeEncoder, EnglishIdsAreTheGpt2Ids) {
    // The ids below belong to the English-only vocabulary, so this test asks for that head alone
    // and still runs where the multilingual one is missing.
    WORDLARK_NEEDS_ENGINE_HEAD(wordlark::testing::EngineHead::english);
    struct Case {
        std::string text;
        std::vector<int> ids;
    };
    // " world" keeps id 995 whether or not a comma comes before it, since the comma (11) is cut
    // off as a piece of its own.
    const Case cases[] = {
        {"Hello world", {15496, 995}},
        {"Hello, world!", {15496, 11, 995, 0}},
        {" The end.", {383, 886, 13}},
    };
    for (const Case& c : cases) EXPECT_EQ(encoderFor(false).encode(c.text), c.ids) << c.text;
}

TEST(BpeEncoder, PiecesEncodeTheSameAloneAndInASentence) {
    WORDLARK_NEEDS_REAL_VOCABULARY();
    // Tokens never cross a piece boundary, so a sentence's tokens are its
    // pieces' tokens in order, however the merges inside each piece go.
    const std::vector<std::string> pieces{"Deploy", " Kubernetes", " now", ",", " Zyxwvut", "'s", "  ", " 2024", "!!"};
    // Joining the pieces puts three spaces before "2024". The run leaves its last space to the
    // number, so the cut falls after the first two, just where the list has it.
    std::string sentence;
    for (const auto& piece : pieces) sentence += piece;
    for (bool multilingual : {true, false}) {
        const BpeEncoder& encoder = encoderFor(multilingual);
        std::vector<int> expected;
        for (const auto& piece : pieces) {
            const auto tokens = encoder.encode(piece);
            expected.insert(expected.end(), tokens.begin(), tokens.end());
        }
        EXPECT_EQ(encoder.encode(sentence), expected) << layoutName(multilingual);
        // Guards the test itself: if this word were a single token, the comparison above would say
        // little about merges inside a piece.
        EXPECT_GT(encoder.encode(" Zyxwvut").size(), 1u) << "an unknown word takes several tokens";
    }
}

TEST(VocabularyPrompt, JoinsTheWordsAndLeavesOutLaterOnesPastTheLimit) {
    WORDLARK_NEEDS_ENGINE_HEAD(wordlark::testing::EngineHead::multilingual);
    const BpeEncoder& encoder = encoderFor(true);
    std::vector<std::string> many;
    // The words differ by their number, so dropping the wrong one changes the text compared at the
    // end.
    for (int i = 0; i < 200; ++i) many.push_back("Word" + std::to_string(i));

    struct Case {
        const char* name;
        std::vector<std::string> words;
        int maxTokens;
        std::string expectedText;  // of the words used
        int expectedLeftOut;
    };
    // Blank entries vanish without counting as left out. Once a word does not fit, the ones after
    // it go too: with a limit of 1, "x" is left out along with "Zyxwvut", giving 2. With a limit
    // of 4, "Jane" and "cat" stay and the last two go, even though "x" is short.
    const Case cases[] = {
        {"none", {}, kMaxVocabularyPromptTokens, "", 0},
        {"blank entries only", {"", "  \t"}, kMaxVocabularyPromptTokens, "", 0},
        {"trimmed and joined", {" Kubernetes ", "", "Jane Doe"}, kMaxVocabularyPromptTokens, " Kubernetes, Jane Doe", 0},
        {"the first word is already too long", {"Zyxwvut", "x"}, 1, "", 2},
        {"later words left out", {"Jane", "cat", "Zyxwvut", "x"}, 4, " Jane, cat", 2},
    };
    for (const Case& c : cases) {
        const VocabularyPrompt prompt = buildVocabularyPrompt(encoder, c.words, c.maxTokens);
        // Compared with encoding the joined text in one go, so a prompt put together word by word
        // must not differ from it in a single token.
        EXPECT_EQ(prompt.tokens, encoder.encode(c.expectedText)) << c.name;
        EXPECT_EQ(prompt.wordsLeftOut, c.expectedLeftOut) << c.name;
    }
    EXPECT_EQ(vocabularyPromptText(std::vector<std::string>{" Kubernetes ", "", "Jane Doe"}), " Kubernetes, Jane Doe");

    const VocabularyPrompt full = buildVocabularyPrompt(encoder, many);
    // Has to stop the test here: with no word left out, the range of wordsUsed + 1 words below
    // would run past the end of the list.
    ASSERT_GT(full.wordsLeftOut, 0);
    EXPECT_EQ(full.wordsUsed + full.wordsLeftOut, 200);
    EXPECT_LE(int(full.tokens.size()), kMaxVocabularyPromptTokens);
    // The words used plus the first one left out. Together they must exceed the limit, which shows
    // that the prompt was filled as far as it could be and not cut early.
    const std::vector<std::string> oneMore(many.begin(), many.begin() + full.wordsUsed + 1);
    EXPECT_GT(int(encoder.encode(vocabularyPromptText(oneMore)).size()), kMaxVocabularyPromptTokens)
        << "the next word would not have fitted";
    // The words used are the first ones of the list, in order, with none skipped in between.
    EXPECT_EQ(realVocabulary(true).decode(full.tokens),
              vocabularyPromptText(std::vector<std::string>(many.begin(), many.begin() + full.wordsUsed)));
}

}  // namespace
}  // namespace wordlark::engine::testing
