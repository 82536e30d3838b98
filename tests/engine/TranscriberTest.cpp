// The decoding logic against a scripted logits source: each test scripts what
// the "model" prefers at every step and checks what the decoder makes of it.

#include "EngineTestSupport.h"
#include "engine/Languages.h"
#include "engine/Transcriber.h"

#include <map>
#include <unordered_map>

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
        // A cut to nothing starts the sequence again; no attempt cuts there.
        if (promptLength_ < 0 && length > 0) promptLength_ = length;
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

// The scripts need tokens of given bytes, not the real ids.
const Vocabulary& vocab() { return syntheticVocabulary(); }
// The first of a run of word tokens (all with text) that scripts offer as
// equally likely guesses.
constexpr int kGuesses = 300;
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

// An opening timestamp, forty times " the" (far too compressible), then
// `last` unless it is negative.
std::vector<int> repetitiveTokens(int last) {
    std::vector<int> tokens{ts(0)};
    tokens.insert(tokens.end(), 40, tok(" the"));
    if (last >= 0) tokens.push_back(last);
    return tokens;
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
    const auto repetitive = repetitiveTokens(ts(3));
    const Script uncertain = [](const Step& s, float* logits) {
        // A confident start, then five equally likely words: log-probability ≈ −1.6 per word.
        const auto done = sampled(s.history);
        if (s.history.back() == vocab().startOfTranscript()) return;
        if (done.empty() || done.size() > 5) {
            logits[done.empty() ? ts(0) : vocab().endOfText()] = 0.0f;
            return;
        }
        for (int j = 0; j < 5; ++j) logits[kGuesses + j] = 0.0f;
    };
    const Case cases[] = {
        {"compression ratio", follow(repetitive), 6},  // greedy, then five candidates at 0.2
        {"average log-probability", uncertain, 6},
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

// A script that follows `tokens`, each text token with the log-probability
// `cost` (a hundred rivals share the rest, too weak to be sampled at low
// temperatures), and then ends the window.
Script followAtCost(std::vector<int> tokens, double cost) {
    const int rivals = 100;
    const float rival = float(std::log(std::expm1(cost) / rivals));
    return [tokens, rival](const Step& s, float* logits) {
        if (s.history.back() == vocab().startOfTranscript()) return;
        const auto done = sampled(s.history);
        const int next = done.size() < tokens.size() ? tokens[done.size()] : vocab().endOfText();
        if (vocab().isText(next)) std::fill(logits + 2000, logits + 2000 + rivals, rival);
        logits[next] = 0.0f;
    };
}

// The first step offers `count` equally likely tokens from `first` on.
Script spread(int first, int count, Script then) {
    return [first, count, then](const Step& s, float* logits) {
        if (s.history.back() != vocab().startOfTranscript() && sampled(s.history).empty()) {
            std::fill(logits + first, logits + first + count, 0.0f);
            return;
        }
        then(s, logits);
    };
}

// Adds a no-speech probability of about 0.9 after start-of-transcript.
Script maybeSilent(Script then) {
    return [then](const Step& s, float* logits) {
        then(s, logits);
        if (s.history.back() == vocab().startOfTranscript()) logits[vocab().noSpeech()] = 12.0f;
    };
}

// The first text token is one of ten equally likely words (log-probability ≈ −2.3).
Script poorFirstWord() {
    return [](const Step& s, float* logits) {
        if (s.history.back() == vocab().startOfTranscript()) return;
        const auto done = sampled(s.history);
        if (done.empty()) {
            logits[ts(0)] = 0;
        } else if (done.size() == 1) {
            std::fill(logits + kGuesses, logits + kGuesses + 10, 0.0f);
        } else {
            logits[done.size() < 4 ? tok(" on") : vocab().endOfText()] = 0;
        }
    };
}

TEST(Transcriber, DecodingFidelity) {
    // Each case scripts the model, by attempt (0 is greedy; at each fallback
    // temperature bestOf candidates follow) and window, and tells what the
    // decoding keeps. `decodes` counts the attempts of the last window.
    struct Case {
        const char* name;
        Script script;
        double seconds;
        std::function<void(DecodingOptions&)> configure;
        const char* text;  // nullptr: any text
        int decodes;
        std::vector<int> seeks;
    };
    const Script good = followAtCost({ts(0), tok(" Good"), tok(" text"), ts(2)}, 0);
    const Script clear = followAtCost({ts(0), tok(" Clear"), ts(1)}, 0);
    const auto repetitive = repetitiveTokens(ts(3));
    auto byAttempt = [](std::function<Script(int attempt)> pickScript) {
        return Script([pickScript](const Step& s, float* logits) { pickScript(s.attempt)(s, logits); });
    };
    auto none = [](DecodingOptions&) {};
    const Case cases[] = {
        // The opening timestamp is uncertain after a pause (eleven rivals)
        // while the window may be silent; the words are sure.
        {"a spread opening timestamp is no reason to fall back", maybeSilent(spread(ts(0), 11, clear)), 2, none,
         "Clear", 1, {0}},
        {"a poor first word falls back at once", byAttempt([&](int a) { return a == 0 ? poorFirstWord() : clear; }), 2,
         none, "Clear", 6, {0}},
        {"a poor first word at every temperature: the last decodes in full", poorFirstWord(), 2, none, nullptr, 26,
         {0}},
        {"a window that may be silent decodes in full and keeps sure speech after a poor first word",
         maybeSilent(byAttempt([&](int a) { return a == 0 ? poorFirstWord() : clear; })), 2, none, "Clear", 6, {0}},
        {"best of five: the most probable candidate per token", byAttempt([&](int a) {
             if (a == 0) return follow(repetitive);
             if (a == 3) return followAtCost({ts(0), tok(" Sure"), tok(" words"), ts(2)}, 0.05);
             return followAtCost({ts(0), tok(" Some"), tok(" words"), ts(2)}, 0.6);
         }), 2.2, none, "Sure words", 6, {0}},
        {"best of five ranks per token, not in total", byAttempt([&](int a) {
             if (a == 0) return follow(repetitive);
             if (a == 2) return followAtCost({ts(0), tok(" A"), tok(" long"), tok(" and"), tok(" sure"), tok(" run"), ts(2)}, 0.2);
             return followAtCost({ts(0), tok(" Short"), ts(2)}, 0.5);
         }), 2.2, none, "A long and sure run", 6, {0}},
        {"one draw without best-of", byAttempt([&](int a) { return a == 0 ? follow(repetitive) : good; }), 2.2,
         [](DecodingOptions& o) { o.bestOf = 1; }, "Good text", 2, {0}},
        // The first window ends on a single timestamp and so takes all 30 s.
        {"the last 0.5 s after a whole window is decoded", [](const Step& s, float* logits) {
             follow(s.seek == 0 ? std::vector<int>{ts(0), tok(" One"), ts(29)} : std::vector<int>{ts(0), tok(" end"), ts(0.4)})(s, logits);
         }, 30.5, none, "end", 1, {0, 3000}},
        {"less than 0.1 s left is not", [](const Step& s, float* logits) {
             follow({ts(0), tok(" One"), ts(29)})(s, logits);
         }, 30.09, none, "One", 1, {0}},
    };
    for (const Case& c : cases) {
        ScriptedSource source(vocab(), c.script);
        DecodingOptions options = english();
        c.configure(options);
        const auto results = run(source, options, c.seconds);
        ASSERT_FALSE(results.empty()) << c.name;
        if (c.text) {
            EXPECT_EQ(results.back().text, c.text) << c.name;
        }
        EXPECT_FALSE(results.back().text.empty()) << c.name;
        EXPECT_EQ(source.attempts(), c.decodes) << c.name;
        EXPECT_EQ(source.seeks, c.seeks) << c.name;
    }
}

TEST(Transcriber, Suppression) {
    // The script ranks the first text token's candidates; the case tells
    // which one the options let through.
    struct Case {
        const char* name;
        std::vector<int> ranked;
        std::function<void(DecodingOptions&)> configure;
        int expected;  // first text token, or end-of-text for none
    };
    const int end = vocab().endOfText();
    const int space = tokenFor(vocab(), " ");
    auto none = [](DecodingOptions&) {};
    auto nonSpeech = [](DecodingOptions& o) { o.suppressTokens = {-1}; };
    auto blank = [](DecodingOptions& o) { o.suppressBlank = true; };
    const Case cases[] = {
        {"symbols by default", {tok(" ("), tok(" Hi")}, none, tok(" (")},
        {"non-speech symbols", {tok(" ("), tok(" Hi")}, nonSpeech, tok(" Hi")},
        {"a word-initial hyphen", {tok(" -"), tok(" Hi")}, nonSpeech, tok(" Hi")},
        {"a music sign's first token", {tok(" \xE2\x99"), tok(" Hi")}, nonSpeech, tok(" Hi")},
        {"words stay", {tok(" Hi"), tok(" (")}, nonSpeech, tok(" Hi")},
        {"listed tokens", {tok(" Hi"), tok(" Ho")}, [&](DecodingOptions& o) { o.suppressTokens = {tok(" Hi")}; }, tok(" Ho")},
        {"a blank start by default", {end, tok(" Hi")}, none, end},
        {"no blank start", {end, space, tok(" Hi")}, blank, tok(" Hi")},
        {"no blank start without timestamps", {space, end, tok(" Hi")},
         [](DecodingOptions& o) { o.suppressBlank = true; o.withoutTimestamps = true; }, tok(" Hi")},
    };
    for (const Case& c : cases) {
        int first = end;
        ScriptedSource source(vocab(), [&](const Step& s, float* logits) {
            if (s.history.back() == vocab().startOfTranscript()) return;
            const auto done = sampled(s.history);
            const auto text = std::find_if(done.begin(), done.end(), [](int t) { return vocab().isText(t); });
            if (text != done.end() || done.size() > 2) {
                if (text != done.end()) first = *text;
                logits[end] = 0;
                return;
            }
            logits[ts(0)] = done.empty() ? 0.0f : kLow;
            float score = 5;
            for (int t : c.ranked) logits[t] = score--;
        });
        DecodingOptions options = english();
        options.temperatureFallbackCount = 0;
        c.configure(options);
        run(source, options, 2);
        EXPECT_EQ(vocab().describe(first), vocab().describe(c.expected)) << c.name;
    }
}

TEST(Transcriber, ConditionsOnPreviousWindowsWhenAsked) {
    // Window one ends on a single timestamp; window two sees its text as the
    // prompt, unless conditioning is off or window one needed a temperature
    // above 0.5 (attempts 0–10 are greedy, 0.2 and 0.4; 11 is the first at 0.6).
    struct Case {
        const char* name;
        bool condition;
        int firstGoodAttempt;
        bool expectPrevious;
    };
    const Case cases[] = {
        {"off", false, 0, false},
        {"greedy text", true, 0, true},
        {"text decoded at 0.4", true, 6, true},
        {"text decoded at 0.6", true, 11, false},
    };
    const auto repetitive = repetitiveTokens(ts(29));
    for (const Case& c : cases) {
        std::vector<int> secondPrompt;
        ScriptedSource source(vocab(), [&](const Step& s, float* logits) {
            if (s.seek > 0) {
                if (isPromptEnd(s.history)) secondPrompt = s.history;
                follow({ts(0), tok(" Two"), ts(1)})(s, logits);
                return;
            }
            follow(s.attempt < c.firstGoodAttempt ? repetitive : std::vector<int>{ts(0), tok(" One"), ts(29)})(s, logits);
        });
        DecodingOptions options = english();
        options.conditionOnPreviousText = c.condition;
        run(source, options, 32);
        ASSERT_EQ(source.seeks, (std::vector<int>{0, 3000})) << c.name;
        const std::vector<int> previous{vocab().startOfPrevious(), ts(0), tok(" One"), ts(29), vocab().startOfTranscript()};
        const bool hasPrevious = std::search(secondPrompt.begin(), secondPrompt.end(), previous.begin(), previous.end()) ==
                                 secondPrompt.begin();
        EXPECT_EQ(hasPrevious, c.expectPrevious) << c.name;
    }
}

TEST(Transcriber, WithoutFallbackKeepsTheFirstAttempt) {
    ScriptedSource source(vocab(), follow(repetitiveTokens(-1)));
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
            for (int j = 0; j < (confident ? 1 : 20); ++j) logits[kGuesses + j] = 0.0f;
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

TEST(Transcriber, PromptTokensFollowStartOfPreviousAndNeverSwayTheLanguage) {
    // The scripted model hears German from start-of-transcript alone, and
    // French once the prompt is before it.
    const std::vector<int> prompt{tok(" Jane"), tok(","), tok(" cat"), tok(","), tok(" Paris")};
    struct Case {
        const char* name;
        std::optional<std::string> language;
        std::vector<int> promptTokens;
        std::string expectedLanguage;
    };
    const Case cases[] = {
        {"detected, no prompt", std::nullopt, {}, "de"},
        {"detected, with prompt", std::nullopt, prompt, "de"},
        {"given, with prompt", "fr", prompt, "fr"},
    };
    for (const Case& c : cases) {
        std::vector<int> promptSeen;
        std::vector<std::vector<int>> askedForLanguage;
        ScriptedSource source(vocab(), [&](const Step& s, float* logits) {
            if (s.history.back() == vocab().startOfTranscript()) {
                askedForLanguage.push_back(s.history);
                const bool afterPrompt = s.history.size() > 1;
                logits[vocab().languageToken(*languageIndex(afterPrompt ? "fr" : "de"))] = 4;
                return;
            }
            if (isPromptEnd(s.history)) promptSeen = s.history;
            follow({ts(0), tok(" Hallo"), ts(1)})(s, logits);
        });
        DecodingOptions options;
        options.language = c.language;
        options.promptTokens = c.promptTokens;
        const auto results = run(source, options, 1.5);
        ASSERT_EQ(results.size(), 1u) << c.name;
        EXPECT_EQ(results[0].language, c.expectedLanguage) << c.name;

        std::vector<int> expected;
        if (!c.promptTokens.empty()) {
            expected.push_back(vocab().startOfPrevious());
            expected.insert(expected.end(), c.promptTokens.begin(), c.promptTokens.end());
        }
        expected.insert(expected.end(), {vocab().startOfTranscript(), vocab().languageToken(*languageIndex(c.expectedLanguage)),
                                         vocab().transcribe()});
        EXPECT_EQ(promptSeen, expected) << c.name;
        ASSERT_FALSE(askedForLanguage.empty()) << c.name;
        if (!c.language) {
            EXPECT_EQ(askedForLanguage.front(), std::vector<int>{vocab().startOfTranscript()}) << c.name;
        }
    }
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

// Greedy longest-match encoding with the vocabulary's own tokens: not the
// model's BPE, but it yields real token sequences, splits included.
std::vector<int> encodeGreedily(const Vocabulary& v, std::string_view text) {
    const auto index = [&] {
        std::unordered_map<std::string_view, int> byBytes;
        for (int t = 0; t < v.endOfText(); ++t) byBytes.emplace(v.bytes(t), t);
        return byBytes;
    }();
    std::vector<int> tokens;
    for (std::size_t at = 0; at < text.size();) {
        for (std::size_t n = std::min<std::size_t>(text.size() - at, 64); n > 0; --n) {
            if (auto it = index.find(text.substr(at, n)); it != index.end()) {
                tokens.push_back(it->second);
                at += n;
                break;
            }
        }
    }
    return tokens;
}

TEST(Vocabulary, ReassemblesCharactersFromRawTokenBytes) {
    WORDLARK_NEEDS_ENGINE_HEAD(wordlark::testing::EngineHead::multilingual);
    // Real token sequences in which characters are split over tokens whose
    // bytes alone are not UTF-8; the text comes back whole.
    const char* texts[] = {
        "我们今天去公园散步。",
        "鬱蒼とした森を歩く。富士山の麓で蕎麦を食べた。",
        "Party 🎉🥳 time 👍🏽",
        "Ærøskøbing og Ålesund",
    };
    const Vocabulary& v = realVocabulary();
    for (const char* text : texts) {
        const auto tokens = encodeGreedily(v, text);
        const bool split = std::any_of(tokens.begin(), tokens.end(), [&](int t) { return validUtf8(v.bytes(t)).size() != v.bytes(t).size(); });
        EXPECT_TRUE(split) << text;
        EXPECT_EQ(v.decode(tokens), text);
        // Cut inside a character: the incomplete one is left out, nothing broken shows.
        for (std::size_t n = 0; n < tokens.size(); ++n) {
            const std::string prefix = v.decode(std::span(tokens.data(), n));
            EXPECT_EQ(std::string_view(text).substr(0, prefix.size()), prefix) << text << " cut at " << n;
        }
    }
    // A token that is U+FFFD stays one; a stray piece disappears.
    const int replacement = tokenFor(v, "\xEF\xBF\xBD");
    const int piece = tokenFor(v, "\xE5\x9B");
    EXPECT_EQ(v.decode(std::vector<int>{tokenFor(v, " a"), replacement, piece, tokenFor(v, " b")}), " a\xEF\xBF\xBD b");
}

TEST(Vocabulary, NonSpeechTokensAreThePublishedSet) {
    WORDLARK_NEEDS_ENGINE_HEAD(wordlark::testing::EngineHead::multilingual);
    // The set the published decoding suppresses for "-1" with this vocabulary.
    const std::vector<int> expected{
        1,     2,     7,     8,     9,     10,    14,    25,    26,    27,    28,    29,    31,    58,
        59,    60,    61,    62,    63,    90,    91,    92,    93,    359,   503,   522,   542,   873,
        893,   902,   918,   922,   931,   1350,  1853,  1982,  2460,  2627,  3246,  3253,  3268,  3536,
        3846,  3961,  4183,  4667,  6585,  6647,  7273,  9061,  9383,  10428, 10929, 11938, 12033, 12331,
        12562, 13793, 14157, 14635, 15265, 15618, 16553, 16604, 18362, 18956, 20075, 21675, 22520, 26130,
        26161, 26435, 28279, 29464, 31650, 32302, 32470, 36865, 42863, 47425, 49870, 50254};
    const auto found = realVocabulary().nonSpeechTokens();
    EXPECT_EQ(std::vector<int>(found.begin(), found.end()), expected);
}

TEST(Transcriber, SegmentTextsAreWholeCharacters) {
    const auto tokens = encodeGreedily(vocab(), " 鬱蒼とした森");
    std::vector<int> script{ts(0)};
    script.insert(script.end(), tokens.begin(), tokens.end());
    script.push_back(tokenFor(vocab(), "\xE5\x9B"));  // a stray piece at the end
    script.push_back(ts(1));
    ScriptedSource source(vocab(), follow(script));
    const auto results = run(source, english(), 1.5);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].segments[0].text, " 鬱蒼とした森");
    EXPECT_EQ(results[0].text, "鬱蒼とした森");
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
        const Vocabulary& v = syntheticVocabulary(c.multilingual);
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
    EXPECT_EQ(vocab().describe(vocab().languageToken(*languageIndex("ko"))), "<|ko|>");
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
