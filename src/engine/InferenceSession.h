#pragma once
// Runs a Model: the encoder on one 30-second window and the decoder token by
// token with a key/value cache of its self-attention. The cross-attention
// keys and values are computed once per window from the encoder output and
// kept in half precision. All buffers are allocated once at construction;
// encode() and decode() do not allocate.
//
// One session per transcription thread; sessions of the same Model may run at
// the same time and share the thread pool.

#include "engine/Kernels.h"
#include "engine/LogitsSource.h"
#include "engine/Model.h"
#include "engine/ThreadPool.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace wordlark::engine {

class InferenceSession final : public LogitsSource {
public:
    // `pool` may be null (single-threaded).
    InferenceSession(std::shared_ptr<const Model> model, const KernelTable& kernels, ThreadPool* pool);

    int vocabularySize() const override { return model_->hparams().nVocab; }
    int contextLength() const override { return model_->hparams().nTextCtx; }
    void encode(const LogMel& mel, int startFrame) override;
    void truncate(int length) override;
    int length() const override { return length_; }
    void decode(std::span<const int> tokens, std::span<const int> outputs, float* logits) override;

    // The encoder output of the last window, nAudioCtx × nAudioState (tests).
    const std::vector<float>& encoderOutput() const { return x_; }

private:
    void convolutionStem(const LogMel& mel, int startFrame);
    void encoderLayer(const EncoderLayerWeights& layer);
    void encoderAttention();
    void crossKeysValues();
    void decoderLayer(int index, int rows);
    void selfAttention(int index, int rows);
    void crossAttention(int index, int rows);
    void layerNormRows(const LayerNormWeights& ln, const float* in, float* out, int rows, int width);

    std::shared_ptr<const Model> model_;
    const KernelTable& k_;
    ThreadPool* pool_;
    int length_ = 0;

    // Encoder buffers (nAudioCtx = 1500 rows).
    std::vector<float> x_;       // residual stream / output, ctx × state
    std::vector<float> h_;       // normalised input, later the attention output
    std::vector<float> qkv_;     // q, k, v one after another; the stem uses it first
    std::vector<float> vt_;      // v transposed, state × ctx (state × paddedCtx_ with integer attention)
    std::vector<float> hidden_;  // ctx × 4·state; the stem's column buffers use it first

    // Models with 8-bit weights multiply in integers in the encoder's
    // attention too: keys and vᵀ rounded to 8-bit blocks (stored like q8_0
    // weights), vᵀ and the scores padded with zeros to whole blocks.
    bool integerAttention_ = false;
    int paddedCtx_ = 0;
    std::vector<std::byte> keys8_, values8_;
    std::vector<std::int8_t> int8Values_;
    std::vector<float> int8Scales_;
    void storeEightBit(const float* x, std::size_t ldx, int rows, int cols, std::byte* dst);

    // Cross-attention keys and values of every decoder layer, transposed
    // (textState × ctx), as f16.
    std::vector<std::vector<std::uint16_t>> crossKeysT_;
    std::vector<std::vector<std::uint16_t>> crossValuesT_;

    // Decoder buffers, up to nTextCtx rows.
    std::vector<std::vector<float>> selfKeys_;     // per layer textCtx × textState
    std::vector<std::vector<float>> selfValuesT_;  // per layer textState × textCtx
    std::vector<float> dx_, dh_, dq_, dk_, dv_, dout_, dhidden_;
    // Attention scores of up to kScoreRows rows per head, each as wide as the
    // longer context, so that a decoding step does not allocate.
    static constexpr int kScoreRows = 8;
    std::vector<float> dscores_;
    float* headScores(int head) { return dscores_.data() + std::size_t(head) * scoreStride_; }
    std::size_t scoreStride_ = 0;
};

}  // namespace wordlark::engine
