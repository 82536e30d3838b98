#pragma once
// Whisper's decoding of one stretch of audio, window by window, over any
// LogitsSource:
//
// * 30-second windows starting at `seek`; a window after the first starts
//   only while at least kMinimumWindowFrames (0.1 s) of audio remain.
// * Prompt: [start-of-previous + earlier tokens], start-of-transcript,
//   language and task (multilingual models), no-timestamps when asked,
//   prefix tokens. The earlier tokens are the prompt tokens of the options,
//   followed, when conditioning on previous text, by the tokens of the
//   windows decoded so far; a window decoded above temperature 0.5 drops
//   them all. An unknown language is detected on the first window as the
//   most probable language token after start-of-transcript alone: the
//   earlier text does not sway it.
// * Greedy decoding at the first temperature; when the compression ratio
//   (zlib) of the text is above its threshold, the average log-probability
//   below its threshold, or the first text token's log-probability below its
//   threshold, decoding is repeated at the next temperature (+ increment),
//   up to the fallback count. Above temperature 0, bestOf candidates are
//   drawn by top-k sampling (fixed seed) and the one with the highest
//   summed log-probability per token is kept. A poor first text token ends
//   an attempt at once, except at the last temperature, which always
//   decodes in full, and in a window that may be silent.
// * Silence: a window whose no-speech probability is above its threshold
//   while the average log-probability of a completed decode is below its
//   threshold is skipped, without fallback; an attempt ended by its first
//   text token never decides this.
// * Timestamp rules: the first token is a timestamp, timestamps come in
//   pairs around text, never decrease, and win over text when their total
//   probability is higher. At most sampleLength tokens per window.
// * Suppression: control tokens always; the option's token list, where -1
//   stands for the non-speech symbols (Vocabulary::nonSpeechTokens()); with
//   suppressBlank, a space or end-of-text where the text would begin.
// * Segments run between timestamp pairs; the next window starts at the last
//   timestamp, or after the whole window when it ended on a single one.
//
// Not thread-safe; one Transcriber per transcription. Per-token work does
// not allocate.

#include "engine/LogitsSource.h"
#include "engine/Vocabulary.h"
#include "speech/SpeechEngine.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <vector>

namespace wordlark::engine {

// zlib's measure of repetition: bytes of the text / bytes compressed (0 for "").
double compressionRatio(std::string_view text);

// The least audio a window after the first is decoded for (0.1 s of frames).
inline constexpr int kMinimumWindowFrames = 10;

class Transcriber {
public:
    // `language`: an index into languageCodes(), or none to detect it.
    Transcriber(LogitsSource& source, const Vocabulary& vocabulary, const DecodingOptions& options,
                std::optional<int> language);

    // Asked before each window; false stops the run.
    using ShouldContinue = std::function<bool()>;
    // Told after each window: the frame where the next window starts and the
    // frames of audio in `mel`.
    using WindowDone = std::function<void(int nextSeek, int contentFrames)>;

    // Transcribes the audio behind `mel` and appends one result per decoded
    // window (times shifted by `timeOffset` seconds). Returns false when
    // stopped by `shouldContinue`.
    bool run(const LogMel& mel, double timeOffset, std::vector<TranscriptionResult>& results,
             const ShouldContinue& shouldContinue = {}, const WindowDone& windowDone = {});

    // Windows a run still takes from frame `seek` of `contentFrames`, when
    // each advances by a whole window (a window that ends on a timestamp
    // advances less, and the count grows by what that leaves over).
    int windowsLeft(int seek, int contentFrames) const;

    // The language in use: given, or detected by the first window.
    std::optional<int> language() const { return language_; }

private:
    struct Attempt {
        std::vector<int> tokens;  // sampled, without the end token
        std::vector<float> logProbs;  // of each token
        double temperature = 0;
        double sumLogProb = 0;
        double avgLogProb = 0;
        double firstTextLogProb = 0;  // 0 without text
        double compressionRatio = 0;
        bool abandoned = false;  // stopped at a poor first text token
    };

    void buildPrompt();
    int mostLikelyLanguage(const float* afterStart) const;
    void decodeAtTemperature(double temperature, bool mayFallBack);
    void decodeAttempt(double temperature, bool mayFallBack, Attempt& attempt);
    void rememberWindow(double temperature, const std::vector<TranscriptionSegment>& segments);
    void applyFilters(float* logits, const std::vector<int>& sampled) const;
    int pick(const float* logits, double temperature);
    bool needsFallback(const Attempt& attempt) const;
    void addSegments(const Attempt& attempt, int seek, int segmentFrames, double timeOffset,
                     TranscriptionResult& result, int& nextSeek) const;

    LogitsSource& source_;
    const Vocabulary& vocabulary_;
    DecodingOptions options_;
    std::optional<int> language_;
    std::vector<int> alwaysSuppressed_;
    int spaceToken_ = -1;

    std::vector<int> earlierTokens_;  // the prompt's text before start-of-transcript
    std::vector<int> prompt_;
    int promptLength_ = 0;         // tokens in the source after the prompt
    double noSpeechProbability_ = 0;
    std::vector<float> promptLogits_;  // logits after the prompt, kept for every attempt
    std::vector<float> stepLogits_;
    std::vector<float> work_;
    Attempt best_;       // the attempt a window keeps
    Attempt candidate_;  // the one being drawn at a fallback temperature
    std::mt19937 random_;
};

}  // namespace wordlark::engine
