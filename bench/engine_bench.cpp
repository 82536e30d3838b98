// The speech engine on synthetic models with the exact tiny, base and small
// dimensions (f16 weights like the published files, and small with q8_0 and
// q5_0 weights; random values), at two threads and at the engine's default
// count (BenchThreads.h): one 30-second encoder window, one
// decoding step at a realistic length of the self-attention cache, loading
// the model file, and the whole transcription of speech-11s.wav with the
// process's peak resident memory.
//
// The model files are made once next to this executable and kept for later
// runs (EngineBenchSupport.h). WORDLARK_ENGINE_KERNELS picks the kernel set
// (portable, avx2, avx512), so that the levels compare row by row; the
// context before the rows names the set that ran. Random weights decode
// random tokens, so the transcription runs with one temperature only and
// reports how many tokens it decoded.

#include "BenchThreads.h"
#include "EngineBenchSupport.h"
#include "engine/InferenceSession.h"
#include "engine/Kernels.h"
#include "engine/MatMul.h"
#include "engine/MelSpectrogram.h"
#include "engine/Model.h"
#include "engine/ThreadPool.h"
#include "engine/WhisperEngine.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace wordlark;
using namespace wordlark::engine;

using wordlark::bench::BenchModel;

constexpr int kCacheLength = 96;  // tokens already in the cache at a measured step

// One model in memory at a time, so the memory figures see only theirs.
struct LoadedModel {
    std::string name;
    std::shared_ptr<const Model> model;
};
LoadedModel& loadedModel() {
    static LoadedModel loaded;
    return loaded;
}

std::shared_ptr<const Model> loadModel(const BenchModel& wanted) {
    LoadedModel& loaded = loadedModel();
    if (!loaded.model || loaded.name != wanted.name) {
        loaded.model.reset();
        loaded = {wanted.name, bench::loadBenchModel(wanted)};
    }
    return loaded.model;
}

double residentMegabytes(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::strlen(field))) / 1024.0;
    }
    return 0;
}

// Starts a new peak of the resident memory (Linux: "5" to clear_refs).
void resetPeakMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

// The pool size for a row's thread count (0: the engine's default).
int poolSize(int threads) { return chooseThreadCount(threads, currentCpuTopology()).threads; }

std::string label(int threads) {
    const int n = poolSize(threads);
    return std::string(activeKernels().name) + ", " + std::to_string(n) + (n == 1 ? " thread" : " threads");
}

// A decoding session of one model on `threads` threads, with the speech's log-mel.
struct Session {
    Session(const BenchModel& size, int threads)
        : model(loadModel(size)),
          pool(poolSize(threads)),
          session(model, activeKernels(), &pool),
          mel(computeLogMel(bench::speechRecording(), model->melFilters(), model->hparams().nMels, &pool)) {}

    std::shared_ptr<const Model> model;
    ThreadPool pool;
    InferenceSession session;
    LogMel mel;
};

void BM_EncoderWindow(benchmark::State& state, const BenchModel& size, int threads) {
    if (!bench::speechRecordingMissing().empty()) return state.SkipWithError(bench::speechRecordingMissing().c_str());
    Session s(size, threads);
    // Once untimed: the first window also touches the session's fresh
    // buffers, which costs the most with the most threads.
    s.session.encode(s.mel, 0);
    for (auto _ : state) s.session.encode(s.mel, 0);
    state.SetLabel(label(threads));
}

void BM_DecoderToken(benchmark::State& state, const BenchModel& size, int threads) {
    if (!bench::speechRecordingMissing().empty()) return state.SkipWithError(bench::speechRecordingMissing().c_str());
    Session s(size, threads);
    s.session.encode(s.mel, 0);
    // A prompt and earlier text fill the cache; each step then adds one token.
    std::vector<int> earlier(kCacheLength, 440);
    std::vector<float> logits(std::size_t(s.model->hparams().nVocab));
    const int last[] = {kCacheLength - 1};
    s.session.decode(earlier, last, logits.data());
    const int token[] = {1002};
    const int first[] = {0};
    for (auto _ : state) {
        s.session.truncate(kCacheLength);
        s.session.decode(token, first, logits.data());
        benchmark::DoNotOptimize(logits.data());
    }
    state.SetLabel(label(threads));
}

void BM_LoadModel(benchmark::State& state, const BenchModel& size, int) {
    const auto file = bench::benchModelFile(size);
    loadedModel().model.reset();
    for (auto _ : state) {
        auto loaded = Model::loadFile(file);
        if (!loaded) return state.SkipWithError(loaded.error().c_str());
        benchmark::DoNotOptimize(loaded->get());
    }
}

// The whole path of a recording: load, log-mel, encoder, decoding. The peak
// counts the model's copy of its file, the engine's buffers and the sample data.
void BM_TranscribeSpeech11s(benchmark::State& state, const BenchModel& size, int threads) {
    if (!bench::speechRecordingMissing().empty()) return state.SkipWithError(bench::speechRecordingMissing().c_str());
    const auto file = bench::benchModelFile(size);
    loadedModel().model.reset();
    const auto samples = bench::speechRecording();
    DecodingOptions options;
    options.language = "en";
    options.temperatureFallbackCount = 0;
    double tokens = 0;
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        resetPeakMemory();
        state.ResumeTiming();
        auto loaded = Model::loadFile(file);
        if (!loaded) return state.SkipWithError(loaded.error().c_str());
        WhisperEngine engine(*loaded, poolSize(threads));
        auto results = engine.transcribe(samples, options);
        if (!results) return state.SkipWithError(results.error().message.c_str());
        tokens = 0;
        for (const auto& result : *results) {
            for (const auto& segment : result.segments) tokens += double(segment.tokens.size());
        }
        peak = residentMegabytes("VmHWM:");
    }
    state.counters["tokens"] = tokens;
    state.counters["peak_rss_MB"] = peak;
    state.SetLabel(label(threads));
}

// The encoder's largest product (1500 positions × 768 → 3072, f16 weights)
// on one thread, in multiply-adds per second: the kernels alone.
void BM_MatMulOneThread(benchmark::State& state) {
    const int rows = 1500, depth = 768, outputs = 3072;
    std::vector<std::uint16_t> weights(std::size_t(outputs) * depth, 0x3c00);  // 1.0
    const WeightRows w{reinterpret_cast<const std::byte*>(weights.data()), TensorType::f16, outputs, depth,
                       std::size_t(depth) * 2};
    std::vector<float> a(std::size_t(rows) * depth, 0.5f), c(std::size_t(rows) * outputs);
    for (auto _ : state) {
        matmul(activeKernels(), nullptr, a.data(), depth, rows, w, c.data(), outputs);
        benchmark::DoNotOptimize(c.data());
    }
    state.counters["GFMA/s"] = benchmark::Counter(double(rows) * depth * outputs * double(state.iterations()) / 1e9,
                                                  benchmark::Counter::kIsRate);
    state.SetLabel(activeKernels().name);
}
BENCHMARK(BM_MatMulOneThread)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// Each function for each model, with iterations that keep a run short; the
// quantized small models run the encoder and decoder rows beside the f16 one.
const bool registered = [] {
    struct Row {
        const char* name;
        void (*function)(benchmark::State&, const BenchModel&, int threads);
        int iterations[3];  // tiny, base, small
        bool quantized;     // also for the quantized small models
        bool threaded;      // also at the other thread counts
    };
    const Row rows[] = {
        {"BM_EncoderWindow", BM_EncoderWindow, {5, 4, 3}, true, true},
        {"BM_DecoderToken", BM_DecoderToken, {200, 100, 50}, true, true},
        {"BM_LoadModel", BM_LoadModel, {5, 5, 5}, false, false},
        {"BM_TranscribeSpeech11s", BM_TranscribeSpeech11s, {2, 2, 2}, false, true},
    };
    const auto threadCounts = bench::benchThreadCounts();
    struct Model {
        const char* name;
        int size;  // index into the iterations
        bool quantized;
    };
    const Model models[] = {{"tiny", 0, false},
                            {"base", 1, false},
                            {"small", 2, false},
                            {"small-q8_0", 2, true},
                            {"small-q5_0", 2, true}};
    for (const Model& model : models) {
        for (const Row& row : rows) {
            if (model.quantized && !row.quantized) continue;
            for (const auto& count : threadCounts) {
                if (!row.threaded && !count.suffix.empty()) continue;
                benchmark::RegisterBenchmark((std::string(row.name) + "/" + model.name + count.suffix).c_str(),
                                             row.function, bench::benchModel(model.name), count.threads)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime()
                    ->Iterations(row.iterations[model.size]);
            }
        }
    }
    // Which kernels ran and the default thread count, in the context printed before the rows.
    benchmark::AddCustomContext("engine kernels", activeKernelChoice().description);
    bench::addThreadContext();
    if (!bench::speechRecordingMissing().empty()) {
        std::fprintf(stderr, "engine_bench: the rows of the speech recording are skipped: %s\n",
                     bench::speechRecordingMissing().c_str());
    }
    return true;
}();

}  // namespace
