#pragma once
// A loaded Whisper model: hyper-parameters, mel filter bank, vocabulary and
// the weights of the encoder and decoder, each checked by name, shape and
// type against the hyper-parameters. Large matrices are read in place from
// the model's copy of the file; small vectors (biases, norms, positions) are
// copied to f32.
//
// Immutable after loading; share it freely between threads.

#include "common/Result.h"
#include "engine/ModelFile.h"
#include "engine/Vocabulary.h"
#include "engine/WeightRows.h"

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace wordlark::engine {

struct LayerNormWeights {
    std::vector<float> weight;
    std::vector<float> bias;
};

// y = x · weightᵀ + bias; `bias` is empty for the bias-free key projections.
struct Linear {
    WeightRows weight;  // out rows × in columns
    std::vector<float> bias;
};

struct AttentionWeights {
    Linear query, key, value, out;
};

struct EncoderLayerWeights {
    LayerNormWeights attnLn;
    AttentionWeights attn;
    LayerNormWeights mlpLn;
    Linear mlp0, mlp2;
};

struct DecoderLayerWeights {
    LayerNormWeights attnLn;
    AttentionWeights attn;
    LayerNormWeights crossLn;
    AttentionWeights cross;  // key/value read the encoder output
    LayerNormWeights mlpLn;
    Linear mlp0, mlp2;
};

class Model {
public:
    // Reads and validates a model file: its header first, then the whole
    // file into memory of the model's own (FileCopy.h), so that later
    // changes to the file never reach the loaded model.
    static Result<std::shared_ptr<const Model>, std::string> loadFile(const std::filesystem::path& path);
    // Validates a model held in memory (tests, fuzzing); the model keeps the bytes.
    static Result<std::shared_ptr<const Model>, std::string> loadBytes(std::vector<std::byte> bytes);

    const HyperParameters& hparams() const { return hparams_; }
    std::span<const float> melFilters() const { return melFilters_; }  // nMels × 201
    const Vocabulary& vocabulary() const { return vocabulary_; }

    // Convolutions as matrices: row o holds weight[o][c][k] at column c·3 + k.
    const Linear& conv1() const { return conv1_; }
    const Linear& conv2() const { return conv2_; }
    std::span<const float> encoderPositions() const { return encoderPositions_; }  // nAudioCtx × nAudioState
    std::span<const EncoderLayerWeights> encoderLayers() const { return encoderLayers_; }
    const LayerNormWeights& encoderLn() const { return encoderLn_; }

    const WeightRows& tokenEmbedding() const { return tokenEmbedding_; }  // nVocab × nTextState
    std::span<const float> decoderPositions() const { return decoderPositions_; }  // nTextCtx × nTextState
    std::span<const DecoderLayerWeights> decoderLayers() const { return decoderLayers_; }
    const LayerNormWeights& decoderLn() const { return decoderLn_; }

    // "4 + 4 layers, 384 wide, multilingual, f16" and the like.
    std::string describe() const;

private:
    Model() = default;
    static Result<std::shared_ptr<const Model>, std::string> bind(std::shared_ptr<const void> storage,
                                                                  std::span<const std::byte> bytes);

    std::shared_ptr<const void> storage_;  // keeps the file's copy or the bytes alive
    HyperParameters hparams_;
    std::vector<float> melFilters_;
    Vocabulary vocabulary_;
    Linear conv1_, conv2_;
    std::vector<float> encoderPositions_;
    std::vector<EncoderLayerWeights> encoderLayers_;
    LayerNormWeights encoderLn_;
    WeightRows tokenEmbedding_;
    std::vector<float> decoderPositions_;
    std::vector<DecoderLayerWeights> decoderLayers_;
    LayerNormWeights decoderLn_;
    std::string weightTypes_;
};

}  // namespace wordlark::engine
