#pragma once
// What the engine benchmarks share: the speech recording (looked for as
// support/EngineData.h says; rows that need it are skipped with the reason
// when it is not at hand), and the synthetic
// models they run: the exact tiny, base and
// small dimensions with random weights, stored as f16 like the published
// files, and small with 8-bit (q8_0) weights. Each file is made once next to
// the benchmark executable and kept for later runs (about 80, 150, 490 and
// 265 MB).

#include "engine/Model.h"
#include "support/EngineData.h"
#include "support/SyntheticModel.h"

#include <algorithm>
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

namespace wordlark::bench {

struct BenchModel {
    std::string name;  // tiny, base, small, small-q8_0, small-q5_0
    testing::SyntheticModelSpec spec;
};

inline BenchModel benchModel(const std::string& name) {
    BenchModel m{name, name == "tiny" ? testing::SyntheticModelSpec::tiny()
                       : name == "base" ? testing::SyntheticModelSpec::base()
                                        : testing::SyntheticModelSpec::small()};
    m.spec.weightType = name.ends_with("-q8_0")   ? engine::TensorType::q8_0
                        : name.ends_with("-q5_0") ? engine::TensorType::q5_0
                                                  : engine::TensorType::f16;
    return m;
}

// The model's file, written first when it is missing (through a partial
// file, so an interrupted run leaves no broken model behind).
inline std::filesystem::path benchModelFile(const BenchModel& model) {
    const std::string suffix = model.name.find('-') == std::string::npos ? "-f16" : "";
    auto file = std::filesystem::read_symlink("/proc/self/exe").parent_path() /
                ("engine-bench-" + model.name + suffix + ".bin");
    if (!std::filesystem::exists(file)) {
        auto partial = file;
        partial += ".partial";
        testing::writeSyntheticModel(model.spec, partial);
        std::filesystem::rename(partial, file);
    }
    return file;
}

// The synthetic files are ours: one that does not load is a fault of the engine.
inline std::shared_ptr<const engine::Model> loadBenchModel(const BenchModel& model) {
    auto result = engine::Model::loadFile(benchModelFile(model));
    if (!result) {
        std::fprintf(stderr, "%s: %s\n", model.name.c_str(), result.error().c_str());
        std::abort();
    }
    return *result;
}

inline constexpr const char* kSpeechRecording = "speech-11s.wav";

// Why the rows that transcribe the speech recording cannot run, or empty
// when it is at hand.
inline const std::string& speechRecordingMissing() {
    static const std::string why =
        testing::engineDataFile(kSpeechRecording) ? std::string() : testing::engineDataMissing(kSpeechRecording);
    return why;
}

// The 11-second 16 kHz mono speech recording as floats (its RIFF chunks
// walked); empty when the file is missing.
inline std::vector<float> speechRecording() {
    const auto file = testing::engineDataFile(kSpeechRecording);
    if (!file) return {};
    std::ifstream in(*file, std::ios::binary);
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

}  // namespace wordlark::bench
