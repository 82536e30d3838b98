#pragma once
// Synthetic Whisper models in the real ggml file format: the hyper-parameters
// you choose, the mel filter bank the engine computes (the one the published
// files store), a made-up vocabulary (syntheticTokens()) and random weights
// drawn from a seed, stored as f32, f16 or a quantized type. They need no
// data from outside the source tree. Small dimensions give models of a few
// MB for tests; the exact tiny/base/small dimensions serve the benchmarks.

#include "engine/TensorType.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace wordlark::testing {

struct SyntheticModelSpec {
    int audioState = 32;
    int audioHeads = 2;
    int audioLayers = 1;
    int textState = 32;
    int textHeads = 2;
    int textLayers = 1;
    int textCtx = 448;
    bool multilingual = true;
    // 80, or 128 for the layout of large-v3 and large-v3-turbo (51866
    // tokens, always multilingual).
    int mels = 80;
    // Type of the weight matrices (attention, MLP, token embedding); the
    // convolutions use f16 unless this is f32; vectors are always f32.
    engine::TensorType weightType = engine::TensorType::f32;
    // Type of the encoder's positional embedding (any type whose rows fit).
    engine::TensorType positionType = engine::TensorType::f32;
    std::uint32_t seed = 1;
    // How many tokens of the vocabulary the file stores (all when negative);
    // the engine implies the 256 byte tokens and the special ones.
    int storedTokens = -1;
    std::set<std::string> omit;  // tensors left out (loader tests)

    static SyntheticModelSpec tiny();   // 384 wide, 6 heads, 4 + 4 layers
    static SyntheticModelSpec base();   // 512 wide, 8 heads, 6 + 6 layers
    static SyntheticModelSpec small();  // 768 wide, 12 heads, 12 + 12 layers
};

struct SyntheticModel {
    std::vector<std::byte> bytes;
    std::size_t vocabularyOffset = 0;               // where the vocabulary count is
    std::map<std::string, std::size_t> tensorOffsets;  // where each tensor header starts
};

// The made-up vocabulary of synthetic models: the 256 byte tokens in the
// vocabulary's fixed order, then a few hundred merged tokens of English
// words and pieces (" the", " Hello", "ing", " (", " -", ...), two partial
// UTF-8 sequences (" \xE2\x99", the start of the music signs, and "\xE5\x9B")
// and U+FFFD, then made-up words of syllables up to the 50257 text tokens of
// the published files. Its ids are not those of the real vocabulary.
const std::vector<std::string>& syntheticTokens();

SyntheticModel makeSyntheticModel(const SyntheticModelSpec& spec);
// Writes the model to `path` (a ggml-*.bin name lets folder lookups find it).
void writeSyntheticModel(const SyntheticModelSpec& spec, const std::filesystem::path& path);

// Rounds 32 values to one block of a quantized type (the inverse of the
// engine's dequantization, for tests and synthetic models).
void quantizeBlock(engine::TensorType type, const float* values, std::byte* block);

}  // namespace wordlark::testing
