/*
 * Turns a mel spectrogram into timed text segments, one window at a time. For each window, run
 * encodes the audio, buildPrompt feeds the prompt and keeps the logits that follow it, and
 * decodeAtTemperature fills best_, again at higher temperatures while needsFallback objects. Each
 * attempt first cuts the source back to promptLength_, so the prompt is decoded once per window
 * and buildPrompt must come before any attempt. addSegments then cuts the tokens at their
 * timestamps and sets where the next window starts, and rememberWindow carries the text over into
 * the next prompt.
 */
#include "engine/Transcriber.h"

#include "engine/Languages.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace wordlark::engine {
namespace {

constexpr float kMinusInfinity = -std::numeric_limits<float>::infinity();
constexpr double kFrameSeconds = double(kHopLength) / kSampleRate;  // 0.01 s per mel frame
constexpr int kFramesPerTimestamp = 2;                              // one encoder position = 2 frames
constexpr std::uint32_t kSamplingSeed = 0x5eed;
constexpr int kMaxTopK = 64;

// Logarithm of the summed exponentials of x[begin, end), used to normalise logits into
// log-probabilities. Taking the maximum out first keeps exp from overflowing: two logits of 1000
// give a sum of 2 and a result of about 1000.69. A range that is empty or wholly suppressed
// returns minus infinity early, as subtracting infinities would give NaN.
float logSumExp(const float* x, int begin, int end) {
    float max = kMinusInfinity;
    for (int i = begin; i < end; ++i) max = std::max(max, x[i]);
    if (max == kMinusInfinity) return max;
    double sum = 0;
    for (int i = begin; i < end; ++i) sum += std::exp(double(x[i] - max));
    return max + float(std::log(sum));
}

std::string trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(first, last - first + 1));
}

}  // namespace

// Repetitive text compresses well and scores high, while very short text can score below 1 because
// of zlib's own header. A zlib error gives 0, the same as empty text, and so does not count as
// repetition.
double compressionRatio(std::string_view text) {
    if (text.empty()) return 0;
    std::vector<Bytef> out(compressBound(uLong(text.size())));
    uLongf size = uLongf(out.size());
    if (compress(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size())) != Z_OK) return 0;
    return double(text.size()) / double(size);
}

// Keeps references to the source and vocabulary, which must outlive this object, and its own copy
// of the options. The buffers are sized here so that the token loop can reuse them.
Transcriber::Transcriber(LogitsSource& source, const Vocabulary& vocabulary, const DecodingOptions& options,
                         std::optional<int> language)
    : source_(source), vocabulary_(vocabulary), options_(options), language_(language), random_(kSamplingSeed) {
    if (!vocabulary_.isMultilingual()) language_ = 0;  // English-only models know one language
    // Control tokens never belong in sampled text.
    for (int t = vocabulary_.endOfText() + 1; t < vocabulary_.timestampBegin(); ++t) alwaysSuppressed_.push_back(t);
    for (int t : options_.suppressTokens) {
        if (t == -1) {
            const auto symbols = vocabulary_.nonSpeechTokens();
            alwaysSuppressed_.insert(alwaysSuppressed_.end(), symbols.begin(), symbols.end());
        } else if (t >= 0 && t < vocabulary_.size()) {
            alwaysSuppressed_.push_back(t);
        }
    }
    for (int t : options_.promptTokens) {
        if (vocabulary_.isText(t) || vocabulary_.isTimestamp(t)) earlierTokens_.push_back(t);
    }
    // Finds the token that is exactly one space, for suppressBlank; spaceToken_ stays -1 when the
    // vocabulary has none.
    for (int t = 0; t < vocabulary_.endOfText(); ++t) {
        if (vocabulary_.bytes(t) == " ") {
            spaceToken_ = t;
            break;
        }
    }
    const std::size_t v = std::size_t(vocabulary_.size());
    promptLogits_.resize(v);
    stepLogits_.resize(v);
    work_.resize(v);
    prompt_.reserve(std::size_t(source_.contextLength()));
    const std::size_t tokens = std::size_t(std::max(0, options_.sampleLength)) + 1;
    for (Attempt* a : {&best_, &candidate_}) {
        a->tokens.reserve(tokens);
        a->logProbs.reserve(tokens);
    }
}

bool Transcriber::run(const LogMel& mel, double timeOffset, std::vector<TranscriptionResult>& results,
                      const ShouldContinue& shouldContinue, const WindowDone& windowDone) {
    const int content = mel.contentFrames;
    const int temperatures = 1 + std::max(0, options_.temperatureFallbackCount);
    int seek = 0;
    while (windowsLeft(seek, content) > 0) {
        // Stopping takes effect between windows only; the results of finished windows stay in
        // `results`.
        if (shouldContinue && !shouldContinue()) return false;
        const int segmentFrames = std::min(kWindowFrames, content - seek);
        source_.encode(mel, seek);
        buildPrompt();

        // A start of 0, an increment of 0.2 and a fallback count of 5 give up to six passes, at 0,
        // 0.2 and so on to 1.0. What the last pass leaves in best_ is used even if it misses the
        // thresholds.
        for (int i = 0; i < temperatures; ++i) {
            const double temperature = options_.temperature + i * options_.temperatureIncrementOnFallback;
            decodeAtTemperature(temperature, i + 1 < temperatures);
            if (!needsFallback(best_)) break;
        }

        const Attempt& attempt = best_;
        bool silent = !attempt.abandoned && options_.noSpeechThreshold && noSpeechProbability_ > *options_.noSpeechThreshold;
        // Text the model is sure of outweighs a high no-speech probability, so such a window is
        // kept.
        if (options_.logProbThreshold && attempt.avgLogProb > *options_.logProbThreshold) silent = false;
        int nextSeek = seek + segmentFrames;
        if (!silent) {
            TranscriptionResult result;
            addSegments(attempt, seek, segmentFrames, timeOffset, result, nextSeek);
            rememberWindow(attempt.temperature, result.segments);
            if (!result.segments.empty()) {
                std::string text;
                for (const auto& segment : result.segments) text += segment.text;
                result.text = trimmed(text);
                if (language_) result.language = std::string(languageCodes()[std::size_t(*language_)]);
                results.push_back(std::move(result));
            }
        }
        // A window whose last closed timestamp is its very start would leave seek where it was and
        // loop forever; it is stepped over whole instead.
        seek = nextSeek > seek ? nextSeek : seek + segmentFrames;
        if (windowDone) windowDone(seek, content);
    }
    return true;
}

// Uses the same end test as run's loop. With 3000-frame windows, 3005 frames count as one window,
// since the 5 left over are under the minimum, and 3010 count as two. The first window is exempt
// from the minimum, so even a very short recording is decoded once.
int Transcriber::windowsLeft(int seek, int contentFrames) const {
    int count = 0;
    for (; seek < contentFrames && !(seek > 0 && contentFrames - seek < kMinimumWindowFrames); seek += kWindowFrames) ++count;
    return count;
}

void Transcriber::rememberWindow(double temperature, const std::vector<TranscriptionSegment>& segments) {
    if (!options_.conditionOnPreviousText) return;
    if (temperature > 0.5) {
        earlierTokens_.clear();  // text this uncertain would mislead the next window
        return;
    }
    // The finished segments only: an unfinished one is decoded again.
    for (const auto& segment : segments) {
        earlierTokens_.insert(earlierTokens_.end(), segment.tokens.begin(), segment.tokens.end());
    }
    // Only the newest half context is ever used.
    const std::size_t keep = std::size_t(std::max(0, source_.contextLength() / 2 - 1));
    // Trimming waits until twice the needed length has gathered, so the front of the vector is not
    // erased after every window. For a context of 448, keep is 223 and the cut comes once more
    // than 446 tokens are held.
    if (earlierTokens_.size() > 2 * keep) {
        earlierTokens_.erase(earlierTokens_.begin(), earlierTokens_.end() - std::ptrdiff_t(keep));
    }
}

// Decodes the prompt in two steps, because the logits right after start-of-transcript are needed
// before the language token can be chosen. Leaves the logits for the first sampled token in
// promptLogits_ and the source's length in promptLength_.
void Transcriber::buildPrompt() {
    const Vocabulary& v = vocabulary_;
    const int context = source_.contextLength();
    prompt_.clear();
    // Without earlier text this extra pass is not needed: the regular decode below already begins
    // with start-of-transcript, and the language is read from its logits.
    if (!language_ && !earlierTokens_.empty()) {
        // The language is told by the audio alone: start-of-transcript
        // without the earlier text, which then starts the sequence again.
        prompt_.push_back(v.startOfTranscript());
        source_.decode(prompt_, std::array{0}, stepLogits_.data());
        language_ = mostLikelyLanguage(stepLogits_.data());
        source_.truncate(0);
        prompt_.clear();
    }
    if (!earlierTokens_.empty()) {
        // Earlier text, newest last, at most half the context.
        prompt_.push_back(v.startOfPrevious());
        // One place is left for start-of-previous: a context of 448 takes 223 earlier tokens, 224
        // with the marker.
        const int keep = std::min<int>(int(earlierTokens_.size()), context / 2 - 1);
        prompt_.insert(prompt_.end(), earlierTokens_.end() - keep, earlierTokens_.end());
    }
    prompt_.push_back(v.startOfTranscript());

    // The logits right after start-of-transcript give the no-speech
    // probability and, when needed, the language.
    source_.decode(prompt_, std::array{int(prompt_.size()) - 1}, stepLogits_.data());
    const float* afterStart = stepLogits_.data();
    const float normaliser = logSumExp(afterStart, 0, v.size());
    noSpeechProbability_ = std::exp(double(afterStart[v.noSpeech()] - normaliser));
    if (!language_) language_ = mostLikelyLanguage(afterStart);

    std::vector<int>& rest = prompt_;  // reused: the tokens after start-of-transcript
    // The source has already taken in these tokens, so only the new ones may be passed to the next
    // decode.
    rest.clear();
    if (v.isMultilingual()) {
        rest.push_back(v.languageToken(std::min(*language_, v.languageCount() - 1)));
        rest.push_back(options_.translate ? v.translate() : v.transcribe());
    }
    if (options_.withoutTimestamps) rest.push_back(v.noTimestamps());
    for (int t : options_.prefixTokens) {
        // Prefix tokens are added only while the whole prompt stays under half the context, which
        // leaves the rest for sampling.
        if (int(rest.size()) + source_.length() + 1 >= context / 2) break;
        if (v.isText(t) || v.isTimestamp(t)) rest.push_back(t);
    }
    // Happens for an English-only model with timestamps and no prefix: start-of-transcript was
    // then the last prompt token, and its logits are the ones wanted.
    if (rest.empty()) {
        promptLogits_ = stepLogits_;
    } else {
        source_.decode(rest, std::array{int(rest.size()) - 1}, promptLogits_.data());
    }
    promptLength_ = source_.length();
}

// Comparing raw logits is enough, because normalising them would not change their order. On a tie
// the lower index wins.
int Transcriber::mostLikelyLanguage(const float* afterStart) const {
    const Vocabulary& v = vocabulary_;
    int best = 0;
    for (int i = 1; i < v.languageCount(); ++i) {
        if (afterStart[v.languageToken(i)] > afterStart[v.languageToken(best)]) best = i;
    }
    return best;
}

void Transcriber::decodeAtTemperature(double temperature, bool mayFallBack) {
    if (temperature <= 0 || options_.bestOf <= 1) {
        decodeAttempt(temperature, mayFallBack, best_);
        return;
    }
    // The candidate with the highest log-probability per token wins; one
    // ended by its first text token only when all were.
    auto score = [](const Attempt& a) { return a.sumLogProb / double(std::max<std::size_t>(1, a.tokens.size())); };
    bool haveBest = false;
    for (int c = 0; c < options_.bestOf; ++c) {
        decodeAttempt(temperature, mayFallBack, candidate_);
        // On the first round best_ still holds an attempt from an earlier temperature or window,
        // so haveBest makes the new one win unconditionally. Swapping keeps both sets of buffers
        // for reuse.
        const bool better = !haveBest || (best_.abandoned && !candidate_.abandoned) ||
                            (best_.abandoned == candidate_.abandoned && score(candidate_) > score(best_));
        if (better) std::swap(best_, candidate_);
        haveBest = true;
    }
}

void Transcriber::decodeAttempt(double temperature, bool mayFallBack, Attempt& attempt) {
    // Drops the tokens of the previous attempt from the source and keeps the prompt, so that
    // promptLogits_ is valid again for the first step.
    source_.truncate(promptLength_);
    attempt.tokens.clear();
    attempt.logProbs.clear();
    attempt.temperature = temperature;
    attempt.abandoned = false;
    attempt.firstTextLogProb = 0;
    bool textStarted = false;
    // A poor first word ends the attempt at once, unless the window may be
    // silent: then only the average of a whole decode can tell.
    const bool maySilence = options_.noSpeechThreshold && noSpeechProbability_ > *options_.noSpeechThreshold;
    const bool mayAbandon = mayFallBack && !maySilence && options_.firstTokenLogProbThreshold;
    double sum = 0;
    const int limit = std::min(options_.sampleLength, source_.contextLength() - promptLength_);
    const float* logits = promptLogits_.data();
    const int size = vocabulary_.size();
    for (int i = 0; i < limit; ++i) {
        // The filters overwrite what they are given, and promptLogits_ must stay intact for the
        // next attempt, so they work on a copy.
        std::copy_n(logits, size, work_.data());
        applyFilters(work_.data(), attempt.tokens);
        const float normaliser = logSumExp(work_.data(), 0, size);
        const int token = pick(work_.data(), temperature);
        // Measured on the filtered logits but without the temperature, so attempts at different
        // temperatures can be held to the same thresholds. When everything is suppressed pick
        // returns the end token, and 0 stands in for what would be NaN.
        const double logProb = normaliser == kMinusInfinity ? 0.0 : double(work_[std::size_t(token)] - normaliser);
        sum += logProb;
        if (!textStarted && vocabulary_.isText(token)) {
            // With timestamps the first token is the opening timestamp, whose
            // probability is spread whenever speech starts after a pause; the
            // first word tells how sure the model is.
            textStarted = true;
            attempt.firstTextLogProb = logProb;
            if (mayAbandon && logProb < *options_.firstTokenLogProbThreshold) {
                attempt.abandoned = true;
                break;
            }
        }
        // The end token is already in the sum but is not stored, which is why the average below
        // divides by one more than the token count: three tokens and an end summing to -2 average
        // -0.5.
        if (token == vocabulary_.endOfText()) break;
        attempt.tokens.push_back(token);
        attempt.logProbs.push_back(float(logProb));
        // No further token will be picked, so decoding this one would only produce logits nobody
        // reads.
        if (i + 1 == limit) break;
        source_.decode(std::span<const int>(&attempt.tokens.back(), 1), std::array{0}, stepLogits_.data());
        logits = stepLogits_.data();
    }
    attempt.sumLogProb = sum;
    attempt.avgLogProb = sum / double(attempt.tokens.size() + 1);
    attempt.compressionRatio = compressionRatio(vocabulary_.decode(attempt.tokens));
}

// Sets forbidden logits to minus infinity, given the tokens sampled so far. The order matters: the
// comparison of timestamps with text comes last, because it must weigh only what the earlier rules
// left over.
void Transcriber::applyFilters(float* logits, const std::vector<int>& sampled) const {
    const Vocabulary& v = vocabulary_;
    const int size = v.size();
    const int begin = v.timestampBegin();
    for (int t : alwaysSuppressed_) logits[t] = kMinusInfinity;
    // Where the text begins: the first token, or the one after the opening timestamp.
    if (options_.suppressBlank && sampled.size() == (options_.withoutTimestamps ? 0u : 1u)) {
        if (spaceToken_ >= 0) logits[spaceToken_] = kMinusInfinity;
        logits[v.endOfText()] = kMinusInfinity;
    }
    if (options_.withoutTimestamps) {
        std::fill(logits + begin, logits + size, kMinusInfinity);
        return;
    }

    const std::size_t n = sampled.size();
    const bool lastWasTimestamp = n >= 1 && v.isTimestamp(sampled[n - 1]);
    // A lone opening timestamp counts as a closed pair, so text must follow it rather than a
    // second timestamp.
    const bool penultimateWasTimestamp = n < 2 || v.isTimestamp(sampled[n - 2]);
    if (lastWasTimestamp) {
        if (penultimateWasTimestamp) {
            std::fill(logits + begin, logits + size, kMinusInfinity);  // a pair just closed: text or end next
        } else {
            std::fill(logits, logits + v.endOfText(), kMinusInfinity);  // an open pair: timestamp or end next
        }
    }
    // Timestamps never go back; after a closed pair they move forward.
    for (std::size_t i = n; i-- > 0;) {
        if (v.isTimestamp(sampled[i])) {
            // Offsets from `begin` show the difference: after 50 and some text, the closing
            // timestamp must be at least 51, so no segment has zero length. Once 80 has closed
            // that text, 80 itself may be repeated to open the next segment.
            const int limit = (lastWasTimestamp && !penultimateWasTimestamp) ? sampled[i] : sampled[i] + 1;
            std::fill(logits + begin, logits + std::min(limit, size), kMinusInfinity);
            break;
        }
    }
    if (n == 0) {
        std::fill(logits, logits + begin, kMinusInfinity);  // the first token is a timestamp
        if (options_.maxInitialTimestamp) {
            // With steps of 0.02 s, a limit of 1.0 s leaves the timestamps from begin to begin +
            // 50.
            const int last = begin + int(std::lround(*options_.maxInitialTimestamp / kTimestampStep));
            if (last + 1 < size) std::fill(logits + last + 1, logits + size, kMinusInfinity);
        }
    }
    // When the timestamps together are more likely than any text token, take a timestamp.
    const float timestampMass = logSumExp(logits, begin, size);
    float bestText = kMinusInfinity;
    for (int t = 0; t < begin; ++t) bestText = std::max(bestText, logits[t]);
    if (timestampMass != kMinusInfinity && timestampMass > bestText) std::fill(logits, logits + begin, kMinusInfinity);
}

// Returns the likeliest token at temperature 0 or below, the lower id on a tie, and otherwise
// draws one of the k likeliest. Only a draw advances random_.
int Transcriber::pick(const float* logits, double temperature) {
    const int size = vocabulary_.size();
    int best = 0;
    for (int t = 1; t < size; ++t) {
        if (logits[t] > logits[best]) best = t;
    }
    if (logits[best] == kMinusInfinity) return vocabulary_.endOfText();
    if (temperature <= 0) return best;

    // Top-k sampling: the k best candidates, weighted by exp(logit / T).
    const int k = std::clamp(options_.topK > 0 ? options_.topK : kMaxTopK, 1, kMaxTopK);
    int candidates[kMaxTopK];
    int count = 0;
    for (int t = 0; t < size; ++t) {
        if (logits[t] == kMinusInfinity) continue;
        // The candidates stay sorted from most to least likely: a new one is appended, or replaces
        // the last when the list is full, and then moves up to its place. This takes one pass over
        // the vocabulary and no allocation.
        if (count < k) {
            candidates[count++] = t;
        } else if (logits[t] > logits[candidates[k - 1]]) {
            candidates[k - 1] = t;
        } else {
            continue;
        }
        for (int j = count - 1; j > 0 && logits[candidates[j]] > logits[candidates[j - 1]]; --j) {
            std::swap(candidates[j], candidates[j - 1]);
        }
    }
    double weights[kMaxTopK];
    double total = 0;
    for (int j = 0; j < count; ++j) {
        // Relative to the best logit, the best candidate weighs exactly 1 and nothing overflows. A
        // logit 1 lower weighs about 0.37 at temperature 1 and about 0.14 at 0.5.
        weights[j] = std::exp(double(logits[candidates[j]] - logits[best]) / temperature);
        total += weights[j];
    }
    // The top 24 bits of the draw divided by 2^24 give a fraction in [0, 1). The generator's
    // sequence is fixed by the C++ standard, unlike that of the library's distributions, so the
    // fraction is the same on every platform.
    const double u = double(random_() >> 8) * (1.0 / 16777216.0) * total;
    double cumulative = 0;
    for (int j = 0; j < count; ++j) {
        cumulative += weights[j];
        if (u < cumulative) return candidates[j];
    }
    return candidates[count - 1];
}

// Each threshold that is not set is skipped. An abandoned attempt returns before the silence test,
// since its average covers only the few tokens up to its first word.
bool Transcriber::needsFallback(const Attempt& attempt) const {
    if (attempt.abandoned) return true;
    bool fallback = false;
    if (options_.compressionRatioThreshold && attempt.compressionRatio > *options_.compressionRatioThreshold) fallback = true;
    if (options_.logProbThreshold && attempt.avgLogProb < *options_.logProbThreshold) fallback = true;
    if (options_.firstTokenLogProbThreshold && attempt.firstTextLogProb < *options_.firstTokenLogProbThreshold) fallback = true;
    // Silence is not improved by sampling: it is skipped instead.
    if (options_.noSpeechThreshold && noSpeechProbability_ > *options_.noSpeechThreshold &&
        (!options_.logProbThreshold || attempt.avgLogProb < *options_.logProbThreshold)) {
        fallback = false;
    }
    return fallback;
}

// Cuts the attempt at each pair of adjacent timestamps. For offsets 0, text, 100, 100, more text,
// the first three tokens become a segment from 0 to 2.00 s, and the next window starts 200 frames
// on, where the unfinished text is decoded again.
void Transcriber::addSegments(const Attempt& attempt, int seek, int segmentFrames, double timeOffset,
                              TranscriptionResult& result, int& nextSeek) const {
    const std::vector<int>& tokens = attempt.tokens;
    const int n = int(tokens.size());
    const int begin = vocabulary_.timestampBegin();
    const double windowStart = timeOffset + seek * kFrameSeconds;
    const double windowEnd = windowStart + segmentFrames * kFrameSeconds;
    auto isTimestamp = [&](int i) { return vocabulary_.isTimestamp(tokens[std::size_t(i)]); };
    auto add = [&](double start, double end, int from, int to) {
        TranscriptionSegment segment;
        segment.tokens.assign(tokens.begin() + from, tokens.begin() + to);
        for (int i = from; i < to; ++i) segment.tokenProbabilities.push_back(std::exp(attempt.logProbs[std::size_t(i)]));
        segment.text = vocabulary_.decode(segment.tokens);
        // A timestamp past the audio of the window ends with the audio.
        segment.start = std::min(start, windowEnd);
        // Clamping from the segment's own start keeps the end from falling before it, even when
        // both lie past the audio.
        segment.end = std::clamp(end, segment.start, windowEnd);
        if (!trimmed(segment.text).empty()) result.segments.push_back(std::move(segment));
    };
    nextSeek = seek + segmentFrames;
    if (options_.withoutTimestamps) {
        add(windowStart, windowStart + segmentFrames * kFrameSeconds, 0, n);
        return;
    }

    // One closing timestamp with nothing after it means the model found no more speech, so
    // nextSeek keeps the whole-window step set above.
    const bool singleTimestampEnding = n >= 2 && !isTimestamp(n - 2) && isTimestamp(n - 1);
    std::vector<int> cuts;  // starts of the second timestamp of each adjacent pair
    for (int i = 0; i + 1 < n; ++i) {
        if (isTimestamp(i) && isTimestamp(i + 1)) cuts.push_back(i + 1);
    }
    if (cuts.empty()) {
        double duration = segmentFrames * kFrameSeconds;
        for (int i = n - 1; i >= 0; --i) {
            if (isTimestamp(i)) {
                // A last timestamp equal to `begin` is just the opening one and says nothing about
                // the end, so the segment then keeps the full window length.
                if (tokens[std::size_t(i)] != begin) duration = (tokens[std::size_t(i)] - begin) * kTimestampStep;
                break;
            }
        }
        add(windowStart, windowStart + duration, 0, n);
        return;
    }
    // Makes the loop below emit the text after the last pair as well, as its closing timestamp
    // makes it complete.
    if (singleTimestampEnding) cuts.push_back(n);
    int last = 0;
    for (int cut : cuts) {
        const int first = tokens[std::size_t(last)];
        const int final = tokens[std::size_t(cut - 1)];
        const double start = vocabulary_.isTimestamp(first) ? (first - begin) * kTimestampStep : 0.0;
        const double end = vocabulary_.isTimestamp(final) ? (final - begin) * kTimestampStep : start;
        add(windowStart + start, windowStart + end, last, cut);
        last = cut;
    }
    if (!singleTimestampEnding) {
        // `last` is the final cut and so at least 1; the token before it is the timestamp that
        // closed the last finished segment.
        nextSeek = seek + (tokens[std::size_t(last - 1)] - begin) * kFramesPerTimestamp;
    }
}

}  // namespace wordlark::engine
