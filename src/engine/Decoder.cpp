// The decoder half of InferenceSession: token and position embeddings,
// masked self-attention over the cached keys and values, cross-attention to
// the encoder output, the MLP, and logits against the token embedding.

#include "engine/InferenceSession.h"
#include "engine/MatMul.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace wordlark::engine {
void InferenceSession::truncate(int length) { length_ = std::clamp(length, 0, length_); }

void InferenceSession::decode(std::span<const int> tokens, std::span<const int> outputs, float* logits) {
    const HyperParameters& h = model_->hparams();
    const int rows = std::min(int(tokens.size()), h.nTextCtx - length_);
    if (rows <= 0) return;
    const std::size_t text = std::size_t(h.nTextState);

    const WeightRows& embedding = model_->tokenEmbedding();
    const float* positions = model_->decoderPositions().data();
    for (int r = 0; r < rows; ++r) {
        const int token = std::clamp(tokens[std::size_t(r)], 0, h.nVocab - 1);
        float* x = dx_.data() + std::size_t(r) * text;
        k_.dequantizeRow(embedding.type, embedding.row(token), x, int(text));
        const float* position = positions + std::size_t(length_ + r) * text;
        for (std::size_t i = 0; i < text; ++i) x[i] += position[i];
    }
    for (int l = 0; l < h.nTextLayer; ++l) decoderLayer(l, rows);
    length_ += rows;

    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const int row = outputs[i];
        float* out = logits + i * std::size_t(h.nVocab);
        if (row < 0 || row >= rows) {
            std::fill(out, out + h.nVocab, 0.0f);
            continue;
        }
        const LayerNormWeights& ln = model_->decoderLn();
        k_.layerNorm(dx_.data() + std::size_t(row) * text, dh_.data(), int(text), ln.weight.data(), ln.bias.data());
        matmul(k_, pool_, dh_.data(), text, 1, embedding, out, std::size_t(h.nVocab));
    }
}

void InferenceSession::decoderLayer(int index, int rows) {
    const HyperParameters& h = model_->hparams();
    const DecoderLayerWeights& layer = model_->decoderLayers()[std::size_t(index)];
    const std::size_t text = std::size_t(h.nTextState);

    layerNormRows(layer.attnLn, dx_.data(), dh_.data(), rows, int(text));
    const MatMulProduct projections[] = {
        {&layer.attn.query.weight, dq_.data(), text, {layer.attn.query.bias.data()}},
        {&layer.attn.key.weight, dk_.data(), text, {}},
        {&layer.attn.value.weight, dv_.data(), text, {layer.attn.value.bias.data()}},
    };
    matmul(k_, pool_, dh_.data(), text, rows, projections);
    selfAttention(index, rows);
    matmul(k_, pool_, dout_.data(), text, rows, layer.attn.out.weight, dx_.data(), text,
           {layer.attn.out.bias.data(), false, true});

    layerNormRows(layer.crossLn, dx_.data(), dh_.data(), rows, int(text));
    matmul(k_, pool_, dh_.data(), text, rows, layer.cross.query.weight, dq_.data(), text,
           {layer.cross.query.bias.data()});
    crossAttention(index, rows);
    matmul(k_, pool_, dout_.data(), text, rows, layer.cross.out.weight, dx_.data(), text,
           {layer.cross.out.bias.data(), false, true});

    layerNormRows(layer.mlpLn, dx_.data(), dh_.data(), rows, int(text));
    matmul(k_, pool_, dh_.data(), text, rows, layer.mlp0.weight, dhidden_.data(), 4 * text,
           {layer.mlp0.bias.data(), true, false});
    matmul(k_, pool_, dhidden_.data(), 4 * text, rows, layer.mlp2.weight, dx_.data(), text,
           {layer.mlp2.bias.data(), false, true});
}

// Row r of this step sits at position length_ + r and sees positions up to
// and including its own.
void InferenceSession::selfAttention(int index, int rows) {
    const HyperParameters& h = model_->hparams();
    const int text = h.nTextState;
    const int textCtx = h.nTextCtx;
    const int heads = h.nTextHead;
    const int dim = text / heads;
    const float scale = 1.0f / std::sqrt(float(dim));
    float* keys = selfKeys_[std::size_t(index)].data();
    float* valuesT = selfValuesT_[std::size_t(index)].data();
    for (int r = 0; r < rows; ++r) {
        const int position = length_ + r;
        std::copy_n(dk_.data() + std::size_t(r) * std::size_t(text), text, keys + std::size_t(position) * std::size_t(text));
        for (int c = 0; c < text; ++c) {
            valuesT[std::size_t(c) * std::size_t(textCtx) + std::size_t(position)] = dv_[std::size_t(r) * std::size_t(text) + std::size_t(c)];
        }
    }
    const int seen = length_ + rows;
    auto run = [&](int head) {
        const std::size_t offset = std::size_t(head) * std::size_t(dim);
        float* scores = headScores(head);
        const WeightRows keyRows = WeightRows::ofFloats(keys + offset, seen, dim, std::size_t(text));
        const WeightRows valueRows =
            WeightRows::ofFloats(valuesT + offset * std::size_t(textCtx), dim, seen, std::size_t(textCtx));
        for (int r0 = 0; r0 < rows; r0 += kScoreRows) {
            const int chunk = std::min(kScoreRows, rows - r0);
            k_.gemv(keyRows, 0, seen, dq_.data() + std::size_t(r0) * std::size_t(text) + offset, std::size_t(text), chunk,
                    scores, std::size_t(seen));
            for (int r = 0; r < chunk; ++r) {
                float* row = scores + std::size_t(r) * std::size_t(seen);
                std::fill(row + length_ + r0 + r + 1, row + seen, -std::numeric_limits<float>::infinity());
                k_.softmax(row, seen, scale);
            }
            k_.gemv(valueRows, 0, dim, scores, std::size_t(seen), chunk,
                    dout_.data() + std::size_t(r0) * std::size_t(text) + offset, std::size_t(text));
        }
    };
    if (pool_) {
        pool_->parallelFor(heads, run);
    } else {
        for (int head = 0; head < heads; ++head) run(head);
    }
}

void InferenceSession::crossAttention(int index, int rows) {
    const HyperParameters& h = model_->hparams();
    const int text = h.nTextState;
    const int ctx = h.nAudioCtx;
    const int heads = h.nTextHead;
    const int dim = text / heads;
    const float scale = 1.0f / std::sqrt(float(dim));
    const std::uint16_t* keysT = crossKeysT_[std::size_t(index)].data();
    const std::uint16_t* valuesT = crossValuesT_[std::size_t(index)].data();
    auto run = [&](int head) {
        const std::size_t offset = std::size_t(head) * std::size_t(dim);
        float* scores = headScores(head);
        // This head's keys and values: `dim` rows of `ctx` values each.
        const WeightRows keyRows{reinterpret_cast<const std::byte*>(keysT + offset * std::size_t(ctx)), TensorType::f16,
                                 dim, ctx, std::size_t(ctx) * 2};
        const WeightRows valueRows{reinterpret_cast<const std::byte*>(valuesT + offset * std::size_t(ctx)),
                                   TensorType::f16, dim, ctx, std::size_t(ctx) * 2};
        for (int r0 = 0; r0 < rows; r0 += kScoreRows) {
            const int chunk = std::min(kScoreRows, rows - r0);
            for (int r = 0; r < chunk; ++r) {
                float* row = scores + std::size_t(r) * std::size_t(ctx);
                k_.gemvTransposed(keyRows, dq_.data() + std::size_t(r0 + r) * std::size_t(text) + offset, row);
                k_.softmax(row, ctx, scale);
            }
            k_.gemv(valueRows, 0, dim, scores, std::size_t(ctx), chunk,
                    dout_.data() + std::size_t(r0) * std::size_t(text) + offset, std::size_t(text));
        }
    };
    if (pool_) {
        pool_->parallelFor(heads, run);
    } else {
        for (int head = 0; head < heads; ++head) run(head);
    }
}

}  // namespace wordlark::engine
