// How long a user waits for the text: from the release of the dictation key
// to the text in the target field, through the real dictation path
// (DictationRig.h): the recording's release tail, the speech service's
// padding or chunking, the speech engine with a synthetic model of the exact
// dimensions at two threads (and at the engine's default count, BenchThreads.h),
// postprocessing, and delivery by the paste
// timeline to a fake field that reads the clipboard as soon as the paste
// keys arrive.
//
// Timers run on the virtual clock and computation in real time, one after
// the other on this thread: a row's time is the virtual time from release to
// text plus the real time spent on the way ("timeline_s" and "compute_s").
// Recordings past 5 s reach the engine in pieces while the key is held; that
// work happens before the release and is not in the row. "held_calls" counts
// those pieces and "held_compute_s" is the real time the recording took to
// go through (mostly the pieces): when it exceeds the seconds of speech,
// the engine could not keep pace with the speaker on this machine, and a
// real user would wait for the difference as well.
//
// The spoken audio is the 11-second speech recording (looped for longer
// utterances). Random weights decode random tokens up to the sample length,
// where a real model stops after the words of the utterance: the engine here
// is therefore limited to 16 tokens per 3 s of speech in each voice-activity
// chunk, and decodes at one temperature, as a clear utterance does.
//
// Rows: BM_DictationLatency/<model>/<seconds of speech>[/threads:<count>], in seconds.
// WORDLARK_ENGINE_KERNELS picks the engine's kernel set.

#include "BenchThreads.h"
#include "DictationRig.h"
#include "EngineBenchSupport.h"
#include "engine/Kernels.h"
#include "speech/VoiceActivity.h"
#include "engine/WhisperEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace wordlark::testing {
namespace {

constexpr double kTokensPerSecond = 16.0 / 3.0;

// The engine with the sample length of each chunk cut to what its speech
// would take, and without temperature fallback.
class UtteranceEngine final : public SpeechEngine, public SpeechEngineFactory {
public:
    double utteranceSeconds = 0;  // the speech in the recording, without silence padding
    int threads = 2;              // 0: the engine's default
    std::atomic<int> calls{0};

    Result<std::vector<TranscriptionResult>, SpeechEngineError> transcribe(const std::vector<float>& samples,
                                                                          const DecodingOptions& options,
                                                                          const TranscribeControls& controls) override {
        ++calls;
        std::vector<AudioChunk> chunks{{0, samples.size()}};
        if (options.chunkingStrategy == ChunkingStrategy::voiceActivity) chunks = chunkByVoiceActivity(samples);
        std::vector<TranscriptionResult> results;
        for (const AudioChunk& chunk : chunks) {
            DecodingOptions o = options;
            o.chunkingStrategy = ChunkingStrategy::none;
            o.temperatureFallbackCount = 0;
            const double seconds = std::min(double(chunk.end - chunk.begin) / 16000.0, utteranceSeconds);
            o.sampleLength = std::max(1, int(std::ceil(seconds * kTokensPerSecond)));
            const std::vector<float> part(samples.begin() + std::ptrdiff_t(chunk.begin),
                                          samples.begin() + std::ptrdiff_t(chunk.end));
            auto out = inner_->transcribe(part, o, controls);
            if (!out) return out;
            results.insert(results.end(), out->begin(), out->end());
        }
        return results;
    }

    Result<std::shared_ptr<SpeechEngine>, SpeechEngineError> create(const SpeechEngineConfiguration& c) override {
        SpeechEngineConfiguration configuration = c;
        configuration.threads = threads;
        auto made = engine::WhisperEngineFactory().create(configuration);
        if (!made) return made;
        inner_ = *made;
        return std::shared_ptr<SpeechEngine>(std::shared_ptr<SpeechEngine>{}, this);
    }

private:
    std::shared_ptr<SpeechEngine> inner_;
};

// `seconds` of the speech recording at 48 kHz (linear interpolation),
// looped when longer.
std::vector<float> utterance(double seconds) {
    static const std::vector<float> recording = bench::speechRecording();
    const std::size_t frames = std::size_t(seconds * 48000);
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const std::size_t at = i / 3 % (recording.size() - 1);
        const float t = float(i % 3) / 3.0f;
        out[i] = recording[at] * (1 - t) + recording[at + 1] * t;
    }
    return out;
}

void BM_DictationLatency(benchmark::State& state, const std::string& modelName, double seconds, int threads) {
    if (!bench::speechRecordingMissing().empty()) return state.SkipWithError(bench::speechRecordingMissing().c_str());
    const auto modelFile = bench::benchModelFile(bench::benchModel(modelName));
    auto engine = std::make_shared<UtteranceEngine>();
    engine->utteranceSeconds = seconds;
    engine->threads = threads;
    DictationRig rig(engine, modelFile);
    if (!rig.loaded) return state.SkipWithError("the model did not load");
    const std::vector<float> speech = utterance(seconds);
    const std::vector<float> quiet(48, 0.0f);  // 1 ms of silence after the speech
    double timeline = 0, compute = 0, heldCompute = 0;
    int heldCalls = 0;
    for (auto _ : state) {
        rig.field->setText("");
        const auto pressed = std::chrono::steady_clock::now();
        engine->calls = 0;
        rig.press();
        rig.speak(speech);
        heldCompute = std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count();
        heldCalls = engine->calls;
        const double released = rig.clock().now();
        const auto start = std::chrono::steady_clock::now();
        rig.release();
        while (rig.fieldText().empty() && rig.clock().now() - released < 60) {
            rig.deliver(quiet);
            rig.clock().advance(0.001);
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (rig.fieldText().empty()) return state.SkipWithError("no text arrived in the field");
        timeline = rig.clock().now() - released;
        compute = wall;
        state.SetIterationTime(timeline + compute);
        rig.clock().advance(5);  // the rest of the paste timeline
    }
    state.counters["timeline_s"] = timeline;
    state.counters["compute_s"] = compute;
    state.counters["held_calls"] = heldCalls;
    state.counters["held_compute_s"] = heldCompute;
    const int n = engine::chooseThreadCount(threads, engine::currentCpuTopology()).threads;
    state.SetLabel(std::string(engine::activeKernels().name) + ", " + std::to_string(n) + (n == 1 ? " thread" : " threads"));
}

const bool registered = [] {
    const auto threadCounts = bench::benchThreadCounts();
    for (const char* model : {"small", "small-q8_0", "base"}) {
        for (int seconds : {3, 30}) {
            for (const auto& count : threadCounts) {
                benchmark::RegisterBenchmark(
                    ("BM_DictationLatency/" + std::string(model) + "/" + std::to_string(seconds) + count.suffix).c_str(),
                    BM_DictationLatency, std::string(model), double(seconds), count.threads)
                    ->UseManualTime()
                    ->Unit(benchmark::kSecond)
                    ->Iterations(seconds > 10 ? 2 : 3);
            }
        }
    }
    benchmark::AddCustomContext("engine kernels", engine::activeKernelChoice().description);
    bench::addThreadContext();
    if (!bench::speechRecordingMissing().empty()) {
        std::fprintf(stderr, "dictation_latency_bench: every row is skipped: %s\n", bench::speechRecordingMissing().c_str());
    }
    return true;
}();

}  // namespace
}  // namespace wordlark::testing
