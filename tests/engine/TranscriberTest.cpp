// The decoding logic against a scripted logits source: each test scripts what
// the "model" prefers at every step and checks what the decoder makes of it.

#include "EngineTestSupport.h"
#include "engine/Languages.h"
#include "engine/Transcriber.h"

#include <map>

namespace wordlark::engine::testing {
namespace {

constexpr float kLow = -30.0f;

// What the scripted model is asked: the tokens so far in this window (prompt
// included), the attempt (0 for the first temperature), the window's seek.
struct Step {
    const std::vector<int>& history;
    int attempt;
    int seek;
};
// Writes preferences into `logits` (pre-filled with kLow).
using Script = std::function<void(const Step&, float* logits)>;

class ScriptedSource final : public LogitsSource {
public:
    ScriptedSource(const Vocabulary& v, Script script) : vocabulary_(v), script_(std::move(script)) {}

    int vocabularySize() const override { return vocabulary_.size(); }
    int contextLength() const override { return 448; }
    void encode(const LogMel&, int startFrame) override {
        seeks.push_back(startFrame);
        history_.clear();
        promptLength_ = -1;
        attempt_ = -1;
    }
    void truncate(int length) override {
        if (promptLength_ < 0) promptLength_ = length;
        if (length == promptLength_) ++attempt_;
        history_.resize(std::size_t(length));
    }
    int length() const override { return int(history_.size()); }
    void decode(std::span<const int> tokens, std::span<const int> outputs, float* logits) override {
        const std::size_t before = history_.size();
        history_.insert(history_.end(), tokens.begin(), tokens.end());
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            const std::vector<int> seen(history_.begin(), history_.begin() + std::ptrdiff_t(before) + outputs[i] + 1);
            float* row = logits + i * std::size_t(vocabulary_.size());
            std::fill(row, row + vocabulary_.size(), kLow);
            script_({seen, std::max(attempt_, 0), seeks.back()}, row);
            ++steps;
        }
        if (attempt_ >= 0) sampledByAttempt[attempt_] += int(tokens.size());
    }

    std::vector<int> seeks;
    int attempts() const { return attempt_ + 1; }  // in the last window
    std::map<int, int> sampledByAttempt;  // tokens fed back per attempt
    int steps = 0;

private:
    const Vocabulary& vocabulary_;
    Script script_;
    std::vector<int> history_;
    int promptLength_ = -1;
    int attempt_ = -1;
};

const Vocabulary& vocab() { return realVocabulary(); }
int ts(double seconds) { return vocab().timestampBegin() + int(std::lround(seconds / 0.02)); }
int tok(std::string_view text) { return tokenFor(vocab(), text); }
bool isPromptEnd(const std::vector<int>& h) {
    return !h.empty() && (h.back() == vocab().transcribe() || h.back() == vocab().noTimestamps());
}

// The sampled part of the history (after the prompt).
std::vector<int> sampled(const std::vector<int>& history) {
    for (std::size_t i = history.size(); i-- > 0;) {
        if (history[i] == vocab().transcribe() || history[i] == vocab().noTimestamps()) {
            return {history.begin() + std::ptrdiff_t(i) + 1, history.end()};
        }
    }
    return {};
}

// A script that follows `tokens` with confidence and then ends the window.
Script follow(std::vector<int> tokens) {
    return [tokens](const Step& s, float* logits) {
        const auto done = sampled(s.history);
        if (s.history.back() == vocab().startOfTranscript()) return;  // language and no-speech row
        logits[done.size() < tokens.size() ? tokens[done.size()] : vocab().endOfText()] = 0.0f;
    };
}

LogMel audioOfSeconds(double seconds) {
    LogMel mel;
    mel.nMels = 80;
    mel.contentFrames = int(seconds * 100);
    mel.frames = mel.contentFrames + 3000;
    return mel;
}

DecodingOptions english() {
    DecodingOptions o;
    o.language = "en";
    return o;
}

std::vector<TranscriptionResult> run(ScriptedSource& source, const DecodingOptions& options, double seconds = 10) {
    Transcriber transcriber(source, vocab(), options, languageIndex(options.language.value_or("")));
    std::vector<TranscriptionResult> results;
    EXPECT_TRUE(transcriber.run(audioOfSeconds(seconds), 0.0, results));
    return results;
}

TEST(Transcriber, GreedyWindowGivesTimedSegments) {
    ScriptedSource source(vocab(), follow({ts(0), tok(" Hello"), tok(" world"), ts(1.5), ts(1.5), tok(" again"), ts(2.4)}));
    const auto results = run(source, english(), 2.5);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].text, "Hello world again");
    EXPECT_EQ(results[0].language, "en");
    ASSERT_EQ(results[0].segments.size(), 2u);
    EXPECT_EQ(results[0].segments[0].text, " Hello world");
    EXPECT_DOUBLE_EQ(results[0].segments[0].start, 0.0);
    EXPECT_DOUBLE_EQ(results[0].segments[0].end, 1.5);
    EXPECT_EQ(results[0].segments[1].tokens, (std::vector<int>{ts(1.5), tok(" again"), ts(2.4)}));
    EXPECT_DOUBLE_EQ(results[0].segments[1].end, 2.4);
    EXPECT_EQ(source.seeks, std::vector<int>{0});
}

TEST(Transcriber, FallsBackToTheNextTemperature) {
    struct Case {
        const char* name;
        Script firstAttempt;  // what temperature 0 produces
        int attempts;
    };
    std::vector<int> repetitive{ts(0)};
    for (int i = 0; i < 40; ++i) repetitive.push_back(tok(" the"));
    repetitive.push_back(ts(3));
    const Script uncertain = [](const Step& s, float* logits) {
        // A confident start, then five equally likely words: log-probability ≈ −1.6 per word.
        const auto done = sampled(s.history);
        if (s.history.back() == vocab().startOfTranscript()) return;
        if (done.empty() || done.size() > 5) {
            logits[done.empty() ? ts(0) : vocab().endOfText()] = 0.0f;
            return;
        }
        for (int j = 0; j < 5; ++j) logits[1000 + j] = 0.0f;
    };
    const Case cases[] = {
        {"compression ratio", follow(repetitive), 2},
        {"average log-probability", uncertain, 2},
    };
    for (const Case& c : cases) {
        const Script good = follow({ts(0), tok(" Good"), tok(" text"), ts(2)});
        ScriptedSource source(vocab(), [&](const Step& s, float* logits) {
            (s.attempt == 0 ? c.firstAttempt : good)(s, logits);
        });
        const auto results = run(source, english(), 2.2);
        ASSERT_EQ(results.size(), 1u) << c.name;
        EXPECT_EQ(results[0].text, "Good text") << c.name;
        EXPECT_EQ(source.attempts(), c.attempts) << c.name;
    }
}

TEST(Transcriber, APoorFirstTokenEndsTheAttemptAtOnce) {
    // The first timestamp has ten rivals of equal weight (log-probability
    // ≈ −2.4). The first step is the same at every temperature, so every
    // attempt but the last stops after it; the last one decodes in full.
    ScriptedSource source(vocab(), [](const Step& s, float* logits) {
        if (s.history.back() == vocab().startOfTranscript()) return;
        const auto done = sampled(s.history);
        if (done.empty()) {
            for (int j = 0; j < 11; ++j) logits[ts(0) + j] = 0.0f;
            return;
        }
        logits[done.size() == 1 ? tok(" Fine") : vocab().endOfText()] = 0.0f;
    });
    const auto results = run(source, english(), 2);
    EXPECT_EQ(source.attempts(), 6);
    EXPECT_EQ(source.sampledByAttempt.size(), 1u);  // only the last attempt went on
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].text, "Fine");
}

TEST(Transcriber, WithoutFallbackKeepsTheFirstAttempt) {
    std::vector<int> repetitive{ts(0)};
    for (int i = 0; i < 40; ++i) repetitive.push_back(tok(" the"));
    ScriptedSource source(vocab(), follow(repetitive));
    DecodingOptions o = english();
    o.temperatureFallbackCount = 0;
    const auto results = run(source, o, 2);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(source.attempts(), 1);
}

TEST(Transcriber, SkipsSilentWindowsButKeepsConfidentSpeech) {
    // The no-speech token dominates after start-of-transcript; the words
    // that follow are confident or a guess among twenty.
    auto script = [](bool confident) {
        return [confident](const Step& s, float* logits) {
            if (s.history.back() == vocab().startOfTranscript()) {
                logits[vocab().noSpeech()] = 10.0f;
                return;
            }
            const auto done = sampled(s.history);
            if (done.empty() || done.size() > 5) {
                logits[done.empty() ? ts(0) : vocab().endOfText()] = 0.0f;
                return;
            }
            for (int j = 0; j < (confident ? 1 : 20); ++j) logits[1000 + j] = 0.0f;
        };
    };
    ScriptedSource silent(vocab(), script(false));
    EXPECT_TRUE(run(silent, english(), 40).empty());
    EXPECT_EQ(silent.seeks, (std::vector<int>{0, 3000}));  // each silent window skipped whole
    EXPECT_EQ(silent.attempts(), 1);                       // silence is not retried

    ScriptedSource speech(vocab(), script(true));
    EXPECT_EQ(run(speech, english(), 1.2).size(), 1u);
}

TEST(Transcriber, EnforcesTimestampRules) {
    // The script prefers moves the rules forbid; the second choice is allowed.
    const std::vector<std::vector<int>> preferences = {
        {tok(" Hi"), ts(0.5)},             // text first → a timestamp must open
        {ts(0.2), tok(" Hi")},             // a timestamp right after the opening one → text
        {tok(" there"), ts(2)},
        {ts(0.4), ts(1.0)},                // going back in time → a later timestamp
        {tok(" more"), ts(0.8), ts(1.0)},  // after text + timestamp: no text, nothing earlier
        {ts(0.6), tok(" next")},           // after a closed pair: text, not a timestamp
    };
    std::vector<int> decoded;
    ScriptedSource source(vocab(), [&](const Step& s, float* logits) {
        if (s.history.back() == vocab().startOfTranscript()) return;
        const auto done = sampled(s.history);
        if (done.size() >= preferences.size()) {
            if (s.seek == 0) decoded = done;
            logits[vocab().endOfText()] = 0;
            return;
        }
        float score = 5;
        for (int t : preferences[done.size()]) logits[t] = score--;
    });
    run(source, english(), 3);
    EXPECT_EQ(decoded, (std::vector<int>{ts(0.5), tok(" Hi"), tok(" there"), ts(1.0), ts(1.0), tok(" next")}));
}

TEST(Transcriber, TimestampsWinWhenTogetherMoreLikelyThanAnyText) {
    // After text, twenty timestamps of moderate score outweigh one better text token.
    ScriptedSource source(vocab(), [](const Step& s, float* logits) {
        if (s.history.back() == vocab().startOfTranscript()) return;
        const auto done = sampled(s.history);
        if (done.size() == 0) logits[ts(0)] = 0;
        if (done.size() == 1) logits[tok(" a")] = 0;
        if (done.size() == 2) {
            logits[tok(" b")] = 1.0f;
            for (int j = 0; j < 20; ++j) logits[ts(1) + j] = 0.0f;
        }
        if (done.size() >= 3) logits[vocab().endOfText()] = 0;
    });
    const auto results = run(source, english(), 2);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(vocab().isTimestamp(results[0].segments.back().tokens.back()));
}

TEST(Transcriber, NextWindowStartsAtTheLastTimestamp) {
    // Window one ends inside an unfinished segment: the next one starts at
    // its opening timestamp (5.00 s = frame 500); window two finishes.
    ScriptedSource source(vocab(), [](const Step& s, float* logits) {
        if (s.seek == 0) {
            follow({ts(0), tok(" One"), ts(5), ts(5), tok(" Two")})(s, logits);
        } else {
            follow({ts(0), tok(" Two"), tok(" three"), ts(4)})(s, logits);
        }
    });
    const auto results = run(source, english(), 12);
    EXPECT_EQ(source.seeks, (std::vector<int>{0, 500}));
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].text, "One");
    EXPECT_EQ(results[1].text, "Two three");
    EXPECT_DOUBLE_EQ(results[1].segments[0].start, 5.0);
    EXPECT_DOUBLE_EQ(results[1].segments[0].end, 9.0);
}

TEST(Transcriber, StopsAWindowAtTheSampleLength) {
    ScriptedSource source(vocab(), [](const Step& s, float* logits) {
        if (s.history.back() == vocab().startOfTranscript()) return;
        logits[sampled(s.history).empty() ? ts(0) : tok(" la")] = 0;  // never ends
    });
    DecodingOptions o = english();
    o.sampleLength = 12;
    o.temperatureFallbackCount = 0;
    const auto results = run(source, o, 2);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].segments[0].tokens.size(), 12u);
}

TEST(Transcriber, DetectsTheMostProbableLanguage) {
    std::vector<int> promptSeen;
    ScriptedSource source(vocab(), [&](const Step& s, float* logits) {
        if (s.history.back() == vocab().startOfTranscript()) {
            logits[tok(" Hallo")] = 9;  // not a language: ignored
            logits[vocab().languageToken(*languageIndex("fr"))] = 3;
            logits[vocab().languageToken(*languageIndex("de"))] = 4;
            return;
        }
        if (isPromptEnd(s.history)) promptSeen = s.history;
        follow({ts(0), tok(" Hallo"), ts(1)})(s, logits);
    });
    DecodingOptions o;  // no language
    const auto results = run(source, o, 1.5);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].language, "de");
    EXPECT_EQ(promptSeen, (std::vector<int>{vocab().startOfTranscript(), vocab().languageToken(*languageIndex("de")),
                                            vocab().transcribe()}));
}

TEST(Transcriber, WithoutTimestampsDecodesOnePlainSegment) {
    std::vector<int> promptSeen;
    ScriptedSource source(vocab(), [&](const Step& s, float* logits) {
        if (isPromptEnd(s.history)) promptSeen = s.history;
        if (s.history.back() == vocab().startOfTranscript()) return;
        const auto done = sampled(s.history);
        logits[ts(0)] = 5;  // timestamps are never sampled in this mode
        logits[done.empty() ? tok(" plain") : vocab().endOfText()] = 0;
    });
    DecodingOptions o = english();
    o.withoutTimestamps = true;
    const auto results = run(source, o, 3);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(promptSeen.back(), vocab().noTimestamps());
    EXPECT_EQ(results[0].segments[0].tokens, std::vector<int>{tok(" plain")});
    EXPECT_DOUBLE_EQ(results[0].segments[0].end, 3.0);
}

TEST(Transcriber, ReassemblesCharactersSplitOverTokens) {
    // "é" is C3 A9 in UTF-8; each byte is a token of its own here (127 and
    // 102 of the byte-level vocabulary). A stray continuation byte between
    // words is dropped, and so is a token whose stored text lost its partial
    // bytes (1894 is stored as two replacement characters).
    const int c3 = 127, a9 = 102;
    ScriptedSource source(vocab(), follow({ts(0), tok(" caf"), c3, a9, a9, 1894, tok(" ok"), ts(1)}));
    const auto results = run(source, english(), 1.5);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].text, "café ok");
}

TEST(Vocabulary, PlacesSpecialTokensForEachLayout) {
    struct Case {
        bool multilingual;
        int size, endOfText, transcribe, noTimestamps, timestampBegin, languages;
    };
    const Case cases[] = {
        {false, 51864, 50256, 50358, 50362, 50363, 99},
        {true, 51865, 50257, 50359, 50363, 50364, 99},
    };
    for (const Case& c : cases) {
        const Vocabulary& v = realVocabulary(c.multilingual);
        EXPECT_EQ(v.size(), c.size);
        EXPECT_EQ(v.endOfText(), c.endOfText);
        EXPECT_EQ(v.transcribe(), c.transcribe);
        EXPECT_EQ(v.noTimestamps(), c.noTimestamps);
        EXPECT_EQ(v.timestampBegin(), c.timestampBegin);
        EXPECT_EQ(v.languageCount(), c.languages);
        EXPECT_EQ(v.describe(v.timestampBegin() + 62), "<|1.24|>");
    }
    auto large = Vocabulary::create(51866, {});
    ASSERT_TRUE(large.ok());
    EXPECT_EQ(large->languageCount(), 100);
    EXPECT_EQ(large->describe(large->languageToken(99)), "<|yue|>");
    EXPECT_EQ(realVocabulary().describe(realVocabulary().languageToken(*languageIndex("ko"))), "<|ko|>");
    EXPECT_FALSE(Vocabulary::create(50000, {}).ok());
}

TEST(Vocabulary, KeepsOnlyWellFormedUtf8) {
    const std::pair<const char*, const char*> cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\xC3", "a"},                     // cut short at the end
        {"\xA9x", "x"},                     // stray continuation byte
        {"\xE2\x82\xAC\xF0\x9F\x8E\x89", "\xE2\x82\xAC\xF0\x9F\x8E\x89"},  // € 🎉
        {"\xC0\xAF!", "!"},                 // overlong form
        {"\xED\xA0\x80z", "z"},             // surrogate
        {"\xFF\xFE", ""},
    };
    for (const auto& [in, expected] : cases) EXPECT_EQ(validUtf8(in), expected) << in;
}

TEST(Transcriber, CompressionRatioMeasuresRepetition) {
    EXPECT_EQ(compressionRatio(""), 0.0);
    EXPECT_LT(compressionRatio("The quick brown fox jumps over the lazy dog."), 1.0);
    std::string repeated;
    for (int i = 0; i < 50; ++i) repeated += " the same words";
    EXPECT_GT(compressionRatio(repeated), 2.4);
}

}  // namespace
}  // namespace wordlark::engine::testing
