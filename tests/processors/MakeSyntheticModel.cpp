// Writes a synthetic Whisper model (random weights, the real file format) for
// the runs of the engine under emulated processors
// (scripts/test-other-processors.sh):
//   make_synthetic_model PATH tiny|minimal f16|q8_0

#include "support/SyntheticModel.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    using wordlark::engine::TensorType;
    using wordlark::testing::SyntheticModelSpec;
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_synthetic_model PATH tiny|minimal f16|q8_0\n");
        return 2;
    }
    const std::string shape = argv[2], type = argv[3];
    SyntheticModelSpec spec;
    if (shape == "tiny") {
        spec = SyntheticModelSpec::tiny();
    } else if (shape == "minimal") {
        // The smallest the file format allows: every stage runs, briefly.
    } else {
        std::fprintf(stderr, "make_synthetic_model: unknown shape %s\n", shape.c_str());
        return 2;
    }
    if (type == "f16") {
        spec.weightType = TensorType::f16;
    } else if (type == "q8_0") {
        spec.weightType = TensorType::q8_0;
    } else {
        std::fprintf(stderr, "make_synthetic_model: unknown type %s\n", type.c_str());
        return 2;
    }
    try {
        wordlark::testing::writeSyntheticModel(spec, argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_synthetic_model: %s\n", e.what());
        return 1;
    }
    return 0;
}
