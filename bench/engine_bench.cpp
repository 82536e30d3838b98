// The speech engine on synthetic models with the exact tiny, base and small
// dimensions (f16 weights like the published files, random values), at two
// threads: one 30-second encoder window, one decoding step at a realistic
// length of the self-attention cache, loading the model file, and the whole
// transcription of speech-11s.wav with the process's peak resident memory.
//
// The model files are made once next to this executable and kept for later
// runs (about 80, 150 and 490 MB). Random weights decode random tokens, so
// the transcription runs with one temperature only and reports how many
// tokens it decoded.

#include "engine/InferenceSession.h"
#include "engine/Kernels.h"
#include "engine/MatMul.h"
#include "engine/MelSpectrogram.h"
#include "engine/Model.h"
#include "engine/ThreadPool.h"
#include "engine/WhisperEngine.h"
#include "support/SyntheticModel.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace wordlark;
using namespace wordlark::engine;
using wordlark::testing::SyntheticModelSpec;

constexpr int kThreads = 2;
constexpr int kCacheLength = 96;  // tokens already in the cache at a measured step

enum Size { tiny, base, small };
constexpr const char* kNames[] = {"tiny", "base", "small"};

SyntheticModelSpec specFor(Size size) {
    switch (size) {
        case tiny: return SyntheticModelSpec::tiny();
        case base: return SyntheticModelSpec::base();
        case small: break;
    }
    return SyntheticModelSpec::small();
}

std::filesystem::path modelFile(Size size) {
    auto file = std::filesystem::read_symlink("/proc/self/exe").parent_path() /
                (std::string("engine-bench-") + kNames[size] + "-f16.bin");
    if (!std::filesystem::exists(file)) {
        auto partial = file;
        partial += ".partial";
        wordlark::testing::writeSyntheticModel(specFor(size), partial);
        std::filesystem::rename(partial, file);
    }
    return file;
}

// One model in memory at a time, so the memory figures see only theirs.
struct LoadedModel {
    Size size = tiny;
    std::shared_ptr<const Model> model;
};
LoadedModel& loadedModel() {
    static LoadedModel loaded;
    return loaded;
}

// The synthetic files are ours: one that does not load is a fault of the engine.
std::shared_ptr<const Model> loadModel(Size size) {
    LoadedModel& loaded = loadedModel();
    if (!loaded.model || loaded.size != size) {
        loaded.model.reset();
        auto result = Model::loadFile(modelFile(size));
        if (!result) {
            std::fprintf(stderr, "engine_bench: %s\n", result.error().c_str());
            std::abort();
        }
        loaded = {size, *result};
    }
    return loaded.model;
}

// The 16-bit mono speech recording as floats (its RIFF chunks walked).
std::vector<float> speech() {
    std::ifstream in(std::string(WORDLARK_SHARED_DIR) + "/engine/speech-11s.wav", std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        std::uint32_t length = 0;
        std::memcpy(&length, bytes.data() + at + 4, 4);
        if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            const std::size_t count = std::min<std::size_t>(length, bytes.size() - at - 8) / 2;
            samples.resize(count);
            for (std::size_t i = 0; i < count; ++i) {
                std::int16_t v;
                std::memcpy(&v, bytes.data() + at + 8 + 2 * i, 2);
                samples[i] = float(v) / 32768.0f;
            }
            break;
        }
        at += 8 + length + (length & 1);
    }
    return samples;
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

// A decoding session of one model on two threads, with the speech's log-mel.
struct Session {
    explicit Session(Size size)
        : model(loadModel(size)),
          pool(kThreads),
          session(model, activeKernels(), &pool),
          mel(computeLogMel(speech(), model->melFilters(), model->hparams().nMels, &pool)) {}

    std::shared_ptr<const Model> model;
    ThreadPool pool;
    InferenceSession session;
    LogMel mel;
};

void BM_EncoderWindow(benchmark::State& state, Size size) {
    Session s(size);
    for (auto _ : state) s.session.encode(s.mel, 0);
    state.SetLabel(activeKernels().name);
}

void BM_DecoderToken(benchmark::State& state, Size size) {
    Session s(size);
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
    state.SetLabel(activeKernels().name);
}

void BM_LoadModel(benchmark::State& state, Size size) {
    const auto file = modelFile(size);
    loadedModel().model.reset();
    for (auto _ : state) {
        auto loaded = Model::loadFile(file);
        if (!loaded) return state.SkipWithError(loaded.error().c_str());
        benchmark::DoNotOptimize(loaded->get());
    }
}

// The whole path of a recording: load, log-mel, encoder, decoding. The peak
// counts the mapped model, the engine's buffers and the sample data.
void BM_TranscribeSpeech11s(benchmark::State& state, Size size) {
    const auto file = modelFile(size);
    loadedModel().model.reset();
    const auto samples = speech();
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
        WhisperEngine engine(*loaded, kThreads);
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

// Each function for each size, with iterations that keep a run short.
const bool registered = [] {
    struct Row {
        const char* name;
        void (*function)(benchmark::State&, Size);
        int iterations[3];  // tiny, base, small
    };
    const Row rows[] = {
        {"BM_EncoderWindow", BM_EncoderWindow, {5, 4, 3}},
        {"BM_DecoderToken", BM_DecoderToken, {200, 100, 50}},
        {"BM_LoadModel", BM_LoadModel, {5, 5, 5}},
        {"BM_TranscribeSpeech11s", BM_TranscribeSpeech11s, {2, 2, 2}},
    };
    for (Size size : {tiny, base, small}) {
        for (const Row& row : rows) {
            benchmark::RegisterBenchmark((std::string(row.name) + "/" + kNames[size]).c_str(), row.function, size)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(row.iterations[size]);
        }
    }
    return true;
}();

}  // namespace
