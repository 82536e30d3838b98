#pragma once
// The on-device speech engine as the speech service sees it: created from a
// model folder, it transcribes 16 kHz mono samples with decoding options and
// returns results that carry text.
//
// Thread safety: one engine may run several transcribe() calls at once on
// different threads; each call keeps its own decoding state. The model
// weights are shared and read-only.

#include "common/Error.h"
#include "common/Result.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wordlark {

enum class ChunkingStrategy { none, voiceActivity };

// The decoding options of the speech service; defaults are its fixed values.
struct DecodingOptions {
    bool translate = false;                    // task: always transcribe
    std::optional<std::string> language;       // unset: detect
    double temperature = 0.0;
    double temperatureIncrementOnFallback = 0.2;
    int temperatureFallbackCount = 5;
    int sampleLength = 224;                    // tokens per window
    int topK = 5;
    int bestOf = 5;                            // candidates drawn at each fallback temperature
    bool usePrefillPrompt = true;
    bool usePrefillCache = true;
    bool skipSpecialTokens = false;
    bool withoutTimestamps = false;
    bool wordTimestamps = false;
    std::optional<double> maxInitialTimestamp;
    std::optional<int> maxWindowSeek;
    std::vector<double> clipTimestamps;
    double windowClipTime = 1.0;
    std::vector<int> promptTokens;
    // Words and phrases the user dictates often (names, product words,
    // jargon). When not empty, the engine encodes them as earlier text that
    // steers spelling, before promptTokens; words past the engine's prompt
    // limit are left out from the end, with one log line.
    std::vector<std::string> vocabulary;
    std::vector<int> prefixTokens;
    bool suppressBlank = false;
    std::vector<int> suppressTokens;           // -1 stands for the non-speech symbols
    // Each window's prompt is the text of the windows before it (dropped
    // after a window decoded above temperature 0.5).
    bool conditionOnPreviousText = false;
    std::optional<double> compressionRatioThreshold = 2.4;
    std::optional<double> logProbThreshold = -1.0;
    std::optional<double> firstTokenLogProbThreshold = -1.5;
    std::optional<double> noSpeechThreshold = 0.6;
    int concurrentWorkerCount = 0;
    ChunkingStrategy chunkingStrategy = ChunkingStrategy::none;
};

struct TranscriptionSegment {
    std::string text;
    double start = 0;  // seconds from the start of the audio
    double end = 0;
    std::vector<int> tokens;
    std::vector<float> tokenProbabilities;  // of each token when it was sampled, 0…1
    bool operator==(const TranscriptionSegment&) const = default;
};

struct TranscriptionResult {
    std::string text;
    std::vector<TranscriptionSegment> segments;
    std::optional<std::string> language;
};

struct TranscriptionProgress {
    int windowsDone = 0;
    int windowsTotal = 0;
};

// Extra controls of a transcription call beyond the decoding options.
struct TranscribeControls {
    // Called on the transcribing thread after each 30-second window.
    std::function<void(const TranscriptionProgress&)> onProgress;
    // Checked between windows; once set, the call fails with an error of
    // the cancelled kind.
    const std::atomic<bool>* cancelled = nullptr;
};

// A user-visible message; of the cancelled kind when the call was stopped
// through TranscribeControls::cancelled.
using SpeechEngineError = Error;

class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;
    virtual Result<std::vector<TranscriptionResult>, SpeechEngineError> transcribe(
        const std::vector<float>& samples, const DecodingOptions& options, const TranscribeControls& controls = {}) = 0;
};

struct SpeechEngineConfiguration {
    std::filesystem::path modelFolder;  // a folder holding the model file, or the file itself
    std::optional<std::filesystem::path> downloadBase;
    bool verbose = true;
    int threads = 0;  // 0: one per core
};

// Creates (and so loads) an engine. Runs off the main thread.
class SpeechEngineFactory {
public:
    virtual ~SpeechEngineFactory() = default;
    virtual Result<std::shared_ptr<SpeechEngine>, SpeechEngineError> create(
        const SpeechEngineConfiguration& configuration) = 0;
};

}  // namespace wordlark
