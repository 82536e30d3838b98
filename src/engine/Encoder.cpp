// The encoder half of InferenceSession: convolution stem, transformer layers,
// and the cross-attention keys and values for the decoder.

#include "engine/InferenceSession.h"
#include "engine/Fp16.h"
#include "engine/MatMul.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace wordlark::engine {
namespace {

constexpr int kQueryBlock = 504;  // encoder attention rows per task (42 micro-tiles of 12)
constexpr std::size_t kStoredBlock = 34;  // a q8_0 block: f16 scale, 32 values

std::vector<float>& threadScores(std::size_t size) {
    thread_local std::vector<float> scores;
    if (scores.size() < size) scores.resize(size);
    return scores;
}

}  // namespace

InferenceSession::InferenceSession(std::shared_ptr<const Model> model, const KernelTable& kernels, ThreadPool* pool)
    : model_(std::move(model)), k_(kernels), pool_(pool) {
    const HyperParameters& h = model_->hparams();
    const std::size_t ctx = std::size_t(h.nAudioCtx);
    const std::size_t state = std::size_t(h.nAudioState);
    x_.resize(ctx * state);
    h_.resize(ctx * state);
    const std::size_t text = std::size_t(h.nTextState);
    // The stem's first output (2·ctx × state) and the cross keys and values
    // (2 · ctx × text) pass through qkv_.
    qkv_.resize(std::max(3 * ctx * state, 2 * ctx * text));
    const int heads = h.nAudioHead;
    integerAttention_ = kernels.int8.microKernel && !model_->encoderLayers().empty() &&
                        model_->encoderLayers().front().attn.query.weight.type == TensorType::q8_0 && heads > 0 &&
                        (h.nAudioState / heads) % 32 == 0;
    paddedCtx_ = integerAttention_ ? (h.nAudioCtx + 31) / 32 * 32 : h.nAudioCtx;
    const std::size_t padded = std::size_t(paddedCtx_);
    vt_.resize(std::max(ctx * text, padded * state));
    if (integerAttention_) {
        keys8_.resize(ctx * state / 32 * kStoredBlock);
        values8_.resize(state * padded / 32 * kStoredBlock);
        int8Values_.resize(std::max(ctx, padded) * state);
        int8Scales_.resize(int8Values_.size() / 32);
    }
    // The stem's column buffers (2·ctx × 3·mels, ctx × 3·state) live in hidden_.
    hidden_.resize(std::max({ctx * 4 * state, 2 * ctx * 3 * std::size_t(h.nMels), ctx * 3 * state}));

    const std::size_t textCtx = std::size_t(h.nTextCtx);
    crossKeysT_.assign(std::size_t(h.nTextLayer), std::vector<std::uint16_t>(ctx * text));
    crossValuesT_.assign(std::size_t(h.nTextLayer), std::vector<std::uint16_t>(ctx * text));
    selfKeys_.assign(std::size_t(h.nTextLayer), std::vector<float>(textCtx * text));
    selfValuesT_.assign(std::size_t(h.nTextLayer), std::vector<float>(textCtx * text));
    for (auto* buffer : {&dx_, &dh_, &dq_, &dk_, &dv_, &dout_}) buffer->resize(textCtx * text);
    dhidden_.resize(textCtx * 4 * text);
    scoreStride_ = std::size_t(kScoreRows) * std::size_t(std::max(h.nAudioCtx, h.nTextCtx));
    dscores_.resize(std::size_t(h.nTextHead) * scoreStride_);
}

void InferenceSession::layerNormRows(const LayerNormWeights& ln, const float* in, float* out, int rows, int width) {
    auto run = [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            k_.layerNorm(in + std::size_t(r) * std::size_t(width), out + std::size_t(r) * std::size_t(width), width,
                         ln.weight.data(), ln.bias.data());
        }
    };
    if (pool_ && rows > 8) {
        pool_->parallelRanges(rows, 16, run);
    } else {
        run(0, rows);
    }
}

void InferenceSession::encode(const LogMel& mel, int startFrame) {
    length_ = 0;
    convolutionStem(mel, startFrame);
    for (const EncoderLayerWeights& layer : model_->encoderLayers()) encoderLayer(layer);
    const HyperParameters& h = model_->hparams();
    layerNormRows(model_->encoderLn(), x_.data(), x_.data(), h.nAudioCtx, h.nAudioState);
    crossKeysValues();
}

// conv1 (kernel 3, padding 1) + GELU over 3000 frames, conv2 (kernel 3,
// stride 2, padding 1) + GELU down to 1500 positions, plus the positions.
// Each convolution is one matrix product over columns of shifted inputs.
void InferenceSession::convolutionStem(const LogMel& mel, int startFrame) {
    const HyperParameters& h = model_->hparams();
    const int frames = 2 * h.nAudioCtx;
    const int mels = h.nMels;
    const int state = h.nAudioState;
    const std::size_t cols1 = std::size_t(mels) * 3;
    float* columns = hidden_.data();
    auto fillColumns1 = [&](int t0, int t1) {
        for (int t = t0; t < t1; ++t) {
            float* row = columns + std::size_t(t) * cols1;
            for (int c = 0; c < mels; ++c) {
                const float* melRow = mel.row(c) + startFrame;
                for (int k = 0; k < 3; ++k) {
                    const int frame = t + k - 1;
                    const bool inside = frame >= 0 && frame < frames && startFrame + frame < mel.frames;
                    row[c * 3 + k] = inside ? melRow[frame] : 0.0f;
                }
            }
        }
    };
    if (pool_) {
        pool_->parallelRanges(frames, 64, fillColumns1);
    } else {
        fillColumns1(0, frames);
    }
    float* first = qkv_.data();  // frames × state
    matmul(k_, pool_, columns, cols1, frames, model_->conv1().weight, first, std::size_t(state),
           {model_->conv1().bias.data(), true, false});

    const int ctx = h.nAudioCtx;
    const std::size_t cols2 = std::size_t(state) * 3;
    auto fillColumns2 = [&](int t0, int t1) {
        for (int t = t0; t < t1; ++t) {
            float* row = columns + std::size_t(t) * cols2;
            for (int k = 0; k < 3; ++k) {
                const int frame = 2 * t + k - 1;
                const float* in = frame >= 0 && frame < frames ? first + std::size_t(frame) * std::size_t(state) : nullptr;
                for (int c = 0; c < state; ++c) row[c * 3 + k] = in ? in[c] : 0.0f;
            }
        }
    };
    if (pool_) {
        pool_->parallelRanges(ctx, 32, fillColumns2);
    } else {
        fillColumns2(0, ctx);
    }
    matmul(k_, pool_, columns, cols2, ctx, model_->conv2().weight, x_.data(), std::size_t(state),
           {model_->conv2().bias.data(), true, false});
    const float* positions = model_->encoderPositions().data();
    for (std::size_t i = 0; i < x_.size(); ++i) x_[i] += positions[i];
}

void InferenceSession::encoderLayer(const EncoderLayerWeights& layer) {
    const HyperParameters& h = model_->hparams();
    const int ctx = h.nAudioCtx;
    const std::size_t state = std::size_t(h.nAudioState);
    const std::size_t plane = std::size_t(ctx) * state;

    layerNormRows(layer.attnLn, x_.data(), h_.data(), ctx, int(state));
    float* q = qkv_.data();
    float* k = q + plane;
    float* v = k + plane;
    const MatMulProduct projections[] = {
        {&layer.attn.query.weight, q, state, {layer.attn.query.bias.data()}},
        {&layer.attn.key.weight, k, state, {}},
        {&layer.attn.value.weight, v, state, {layer.attn.value.bias.data()}},
    };
    matmul(k_, pool_, h_.data(), state, ctx, projections);
    encoderAttention();  // writes h_
    matmul(k_, pool_, h_.data(), state, ctx, layer.attn.out.weight, x_.data(), state,
           {layer.attn.out.bias.data(), false, true});

    layerNormRows(layer.mlpLn, x_.data(), h_.data(), ctx, int(state));
    matmul(k_, pool_, h_.data(), state, ctx, layer.mlp0.weight, hidden_.data(), 4 * state,
           {layer.mlp0.bias.data(), true, false});
    matmul(k_, pool_, hidden_.data(), 4 * state, ctx, layer.mlp2.weight, x_.data(), state,
           {layer.mlp2.bias.data(), false, true});
}

// Rows of `cols` floats (whole blocks) rounded to 8 bits per block as the
// table rounds activations, stored as q8_0 blocks.
void InferenceSession::storeEightBit(const float* x, std::size_t ldx, int rows, int cols, std::byte* dst) {
    const int blocks = cols / 32;
    const std::size_t rowBytes = std::size_t(blocks) * kStoredBlock;
    auto run = [&](int r0, int r1) {
        std::int8_t* values = int8Values_.data() + std::size_t(r0) * std::size_t(cols);
        float* scales = int8Scales_.data() + std::size_t(r0) * std::size_t(blocks);
        k_.int8.quantizeRows(x + std::size_t(r0) * ldx, ldx, r1 - r0, cols, values, scales);
        for (int r = r0; r < r1; ++r) {
            for (int b = 0; b < blocks; ++b) {
                std::byte* block = dst + std::size_t(r) * rowBytes + std::size_t(b) * kStoredBlock;
                const std::uint16_t half = floatToHalf(scales[(r - r0) * blocks + b]);
                std::memcpy(block, &half, 2);
                std::memcpy(block + 2, values + std::size_t(r - r0) * std::size_t(cols) + std::size_t(b) * 32, 32);
            }
        }
    };
    if (pool_) {
        pool_->parallelRanges(rows, 16, run);
    } else {
        run(0, rows);
    }
}

// Full (unmasked) multi-head attention over the 1500 positions: per head and
// block of query rows, scores = q·kᵀ, softmax, then · v.
void InferenceSession::encoderAttention() {
    const HyperParameters& h = model_->hparams();
    const int ctx = h.nAudioCtx;
    const int state = h.nAudioState;
    const int heads = h.nAudioHead;
    const int dim = state / heads;
    const float scale = 1.0f / std::sqrt(float(dim));
    const float* q = qkv_.data();
    const float* k = q + std::size_t(ctx) * std::size_t(state);
    const float* v = k + std::size_t(ctx) * std::size_t(state);

    // vᵀ, so that scores · v is again a product with weight rows; with
    // integer attention its rows end in zeros up to whole blocks.
    const std::size_t width = std::size_t(paddedCtx_);
    transpose(pool_, v, std::size_t(state), ctx, state, vt_.data(), width);
    const std::size_t keyBytes = std::size_t(state / 32) * kStoredBlock;
    const std::size_t valueBytes = width / 32 * kStoredBlock;
    if (integerAttention_) {
        for (int row = 0; row < state; ++row) {
            std::fill(vt_.data() + std::size_t(row) * width + std::size_t(ctx), vt_.data() + std::size_t(row + 1) * width, 0.0f);
        }
        storeEightBit(k, std::size_t(state), ctx, state, keys8_.data());
        storeEightBit(vt_.data(), width, state, paddedCtx_, values8_.data());
    }

    const int blocks = (ctx + kQueryBlock - 1) / kQueryBlock;
    auto run = [&](int task) {
        const int head = task / blocks;
        const int row0 = (task % blocks) * kQueryBlock;
        const int rows = std::min(kQueryBlock, ctx - row0);
        float* scores = threadScores(std::size_t(kQueryBlock) * width).data();
        const std::size_t offset = std::size_t(head) * std::size_t(dim);
        const WeightRows keys =
            integerAttention_
                ? WeightRows{keys8_.data() + offset / 32 * kStoredBlock, TensorType::q8_0, ctx, dim, keyBytes}
                : WeightRows::ofFloats(k + offset, ctx, dim, std::size_t(state));
        matmul(k_, nullptr, q + std::size_t(row0) * std::size_t(state) + offset, std::size_t(state), rows, keys, scores,
               width);
        for (int r = 0; r < rows; ++r) {
            float* row = scores + std::size_t(r) * width;
            k_.softmax(row, ctx, scale);
            std::fill(row + ctx, row + width, 0.0f);
        }
        const WeightRows values =
            integerAttention_
                ? WeightRows{values8_.data() + offset * valueBytes, TensorType::q8_0, dim, paddedCtx_, valueBytes}
                : WeightRows::ofFloats(vt_.data() + offset * width, dim, ctx, width);
        matmul(k_, nullptr, scores, width, rows, values, h_.data() + std::size_t(row0) * std::size_t(state) + offset,
               std::size_t(state));
    };
    if (pool_) {
        pool_->parallelFor(heads * blocks, run);
    } else {
        for (int t = 0; t < heads * blocks; ++t) run(t);
    }
}

void InferenceSession::crossKeysValues() {
    const HyperParameters& h = model_->hparams();
    const int ctx = h.nAudioCtx;
    const std::size_t audio = std::size_t(h.nAudioState);
    const int text = h.nTextState;
    float* keys = qkv_.data();
    float* values = keys + std::size_t(ctx) * std::size_t(text);
    for (int l = 0; l < h.nTextLayer; ++l) {
        const DecoderLayerWeights& layer = model_->decoderLayers()[std::size_t(l)];
        const MatMulProduct keysValues[] = {
            {&layer.cross.key.weight, keys, std::size_t(text), {}},
            {&layer.cross.value.weight, values, std::size_t(text), {layer.cross.value.bias.data()}},
        };
        matmul(k_, pool_, x_.data(), audio, ctx, keysValues);
        // Both transposed (through vt_), so that the decoder reads each head
        // dimension as one contiguous row of positions.
        for (const auto& pair : {std::pair{keys, crossKeysT_[std::size_t(l)].data()},
                                 std::pair{values, crossValuesT_[std::size_t(l)].data()}}) {
            std::uint16_t* to = pair.second;
            transpose(pool_, pair.first, std::size_t(text), ctx, text, vt_.data(), std::size_t(ctx));
            const int total = ctx * text;
            auto convert = [&](int i0, int i1) { k_.toHalf(vt_.data() + i0, to + i0, i1 - i0); };
            if (pool_) {
                pool_->parallelRanges(total, 4096, convert);
            } else {
                convert(0, total);
            }
        }
    }
}

}  // namespace wordlark::engine
