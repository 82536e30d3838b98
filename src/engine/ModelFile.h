#pragma once
// Parsing of Whisper model files in the ggml layout. The parser trusts
// nothing: every count, length, dimension, type and size is checked against
// what is left of the input and against the hyper-parameters before it is
// used, and any inconsistency is a readable error text.
//
// Layout (little-endian): magic "ggml" (0x67676d6c); eleven int32
// hyper-parameters; the mel filter bank (int32 n_mel, int32 n_fft_bins, then
// n_mel × n_fft_bins float32); the vocabulary (int32 count, then per token an
// int32 byte length and the bytes); then tensors until the end: int32 n_dims,
// int32 name length, int32 type, n_dims int32 dimensions (innermost first),
// the name, the data.

#include "common/Result.h"
#include "engine/TensorType.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace wordlark::engine {

inline constexpr std::uint32_t kModelMagic = 0x67676d6c;
inline constexpr int kFftBins = 201;  // n_fft 400 → 201 frequency bins

struct HyperParameters {
    int nVocab = 0;
    int nAudioCtx = 0;
    int nAudioState = 0;
    int nAudioHead = 0;
    int nAudioLayer = 0;
    int nTextCtx = 0;
    int nTextState = 0;
    int nTextHead = 0;
    int nTextLayer = 0;
    int nMels = 0;
    int fileType = 0;  // quantisation version × 1000 + weight type

    int quantizationVersion() const { return fileType / 1000; }
};

struct TensorRecord {
    std::string name;
    TensorType type = TensorType::f32;
    int nDims = 0;
    std::array<std::int64_t, 4> dims{1, 1, 1, 1};  // innermost first
    const std::byte* data = nullptr;              // inside the parsed bytes
    std::uint64_t bytes = 0;

    std::int64_t elements() const { return dims[0] * dims[1] * dims[2] * dims[3]; }
};

struct ModelFileContents {
    HyperParameters hparams;
    std::vector<float> melFilters;    // nMels × kFftBins, row-major
    std::vector<std::string> tokens;  // the stored vocabulary, raw bytes
    std::vector<TensorRecord> tensors;
};

// Parses `bytes`; tensor records point into `bytes`, which must outlive them.
Result<ModelFileContents, std::string> parseModelFile(std::span<const std::byte> bytes);

// The signature and the hyper-parameters: the first bytes of every model file.
inline constexpr std::size_t kModelHeaderBytes = 4 + 11 * 4;

// Checks the signature and the hyper-parameters at the start of `bytes`
// (the first kModelHeaderBytes are enough), with the errors parseModelFile
// gives for them.
Result<HyperParameters, std::string> parseModelHeader(std::span<const std::byte> bytes);

// More bytes than any well-formed file with these hyper-parameters takes:
// twice every tensor the model needs as f32, plus room for the mel filter
// bank and a generous vocabulary. A file larger than this is refused before
// it is read.
std::uint64_t largestModelFileBytes(const HyperParameters& h);

// A tensor name made safe for messages: unprintable bytes shown as '?', cut short.
std::string printableName(std::string_view name);

}  // namespace wordlark::engine
