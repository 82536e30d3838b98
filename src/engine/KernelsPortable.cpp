// The portable reference kernels: plain loops, compiled for the baseline
// processor. Every vector table is tested against these.

#include "engine/Dequantize.h"
#include "engine/Fp16.h"
#include "engine/Kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace wordlark::engine {
namespace {

// Multiplies float inputs by stored weight rows and applies the element-wise steps of a network,
// one value at a time, with the functions handed out through a single table. The float products
// expand weights to floats, while the integer products work on blocks of 32 codes and carry a
// scale and a minimum beside them. In both families the packing functions must run before the
// micro-kernels, which read only the packed layouts. Scratch rows are thread_local, so concurrent
// calls do not share them.
constexpr int kMr = 4;
constexpr int kNr = 8;

void dequantizeRow(TensorType type, const std::byte* src, float* dst, int count) {
    dequantize(type, src, dst, std::size_t(count));
}

// The division yields whole blocks, so k0 must be a multiple of the type's block size. With
// 32-value blocks, k0 = 64 skips two blocks, but k0 = 40 would land on value 32.
const std::byte* rowAt(const WeightRows& w, int row, int k0) {
    return w.row(row) + std::size_t(k0) / std::size_t(blockValues(w.type)) * std::size_t(blockBytes(w.type));
}

// Interleaves kNr weight rows so that the weights needed for one k lie side by side: value k = 2
// of row j = 3 goes to dst[19].
void packB(const WeightRows& w, int n0, int k0, int kc, float* dst) {
    thread_local std::vector<float> row;
    row.resize(std::size_t(kc));
    for (int j = 0; j < kNr; ++j) {
        if (n0 + j < w.rows) {
            dequantizeRow(w.type, rowAt(w, n0 + j, k0), row.data(), kc);
        } else {
            // The buffer still holds the previous row here, so rows past the end must be cleared
            // to add nothing to the tile.
            std::fill(row.begin(), row.end(), 0.0f);
        }
        for (int k = 0; k < kc; ++k) dst[k * kNr + j] = row[std::size_t(k)];
    }
}

// The i < rows test comes before the read, so a short last group never touches memory beyond the
// input rows.
void packA(const float* a, std::size_t lda, int rows, int kc, float* dst) {
    for (int k = 0; k < kc; ++k) {
        for (int i = 0; i < kMr; ++i) dst[k * kMr + i] = i < rows ? a[std::size_t(i) * lda + std::size_t(k)] : 0.0f;
    }
}

void microKernel(int kc, const float* ap, const float* bp, float* c, std::size_t ldc, int rows, int cols,
                 bool accumulate) {
    // The full kMr by kNr tile is always computed, padding included; only rows by cols of it reach
    // c, which therefore needs no room for the padding.
    float tile[kMr][kNr] = {};
    for (int k = 0; k < kc; ++k) {
        for (int i = 0; i < kMr; ++i) {
            for (int j = 0; j < kNr; ++j) tile[i][j] += ap[k * kMr + i] * bp[k * kNr + j];
        }
    }
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            float& out = c[std::size_t(i) * ldc + std::size_t(j)];
            // Without accumulate the old contents of c are never used, so c may start
            // uninitialized. Accumulating lets a deep product be built from several kc slices.
            out = accumulate ? out + tile[i][j] : tile[i][j];
        }
    }
}

// Each weight row is expanded once and then used for all input rows. Outputs are indexed by n
// itself, not n - n0, so calls with disjoint ranges write disjoint elements of the same y.
void gemv(const WeightRows& w, int n0, int n1, const float* x, std::size_t ldx, int rows, float* y, std::size_t ldy) {
    thread_local std::vector<float> row;
    row.resize(std::size_t(w.cols));
    for (int n = n0; n < n1; ++n) {
        dequantizeRow(w.type, w.row(n), row.data(), w.cols);
        for (int m = 0; m < rows; ++m) {
            const float* xm = x + std::size_t(m) * ldx;
            float sum = 0;
            for (int k = 0; k < w.cols; ++k) sum += xm[k] * row[std::size_t(k)];
            y[std::size_t(m) * ldy + std::size_t(n)] = sum;
        }
    }
}

// Adds x[k] times row k into y, which visits the weights in storage order instead of column by
// column. Because y is cleared first, it must not overlap x.
void gemvTransposed(const WeightRows& w, const float* x, float* y) {
    thread_local std::vector<float> row;
    row.resize(std::size_t(w.cols));
    std::fill(y, y + w.cols, 0.0f);
    for (int k = 0; k < w.rows; ++k) {
        dequantizeRow(w.type, w.row(k), row.data(), w.cols);
        for (int n = 0; n < w.cols; ++n) y[n] += x[k] * row[std::size_t(n)];
    }
}

void biasGelu(float* x, const float* bias, int n, bool gelu) {
    for (int i = 0; i < n; ++i) {
        float v = x[i] + (bias ? bias[i] : 0.0f);
        // GELU through the error function, with the constant being 1/√2. For v = 1, erf gives
        // about 0.6827 and the result is about 0.8413.
        if (gelu) v = 0.5f * v * (1.0f + std::erf(v * 0.70710678118654752f));
        x[i] = v;
    }
}

void layerNorm(const float* x, float* y, int n, const float* weight, const float* bias) {
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += x[i];
    const float mean = float(sum / n);
    double squares = 0;
    for (int i = 0; i < n; ++i) squares += double(x[i] - mean) * double(x[i] - mean);
    // The epsilon keeps the root above zero when all inputs are equal; the differences are then
    // zero and the output is just the bias.
    const float inv = 1.0f / std::sqrt(float(squares / n) + kLayerNormEpsilon);
    for (int i = 0; i < n; ++i) y[i] = (x[i] - mean) * inv * weight[i] + bias[i];
}

void softmax(float* x, int n, float scale) {
    float max = -INFINITY;
    // Subtracting the maximum makes the largest exponent 0, so no exponential overflows: scaled
    // values 100 and 99 become 1 and about 0.368.
    for (int i = 0; i < n; ++i) max = std::max(max, x[i] * scale);
    if (max == -INFINITY) max = 0;  // a fully masked row gives zeros, not NaN
    float sum = 0;
    for (int i = 0; i < n; ++i) {
        x[i] = std::exp(x[i] * scale - max);
        sum += x[i];
    }
    const float inv = sum > 0 ? 1.0f / sum : 0.0f;
    for (int i = 0; i < n; ++i) x[i] *= inv;
}

void toHalf(const float* src, std::uint16_t* dst, int n) {
    for (int i = 0; i < n; ++i) dst[i] = floatToHalf(src[i]);
}

// ---- integer products with 4-, 5- and 8-bit weights ------------------------

constexpr int kABlock = 32 * kMr + 8 * kMr;  // bytes [mr][32], scales [mr], sums [mr]
// For kNr = 8 this is 320 bytes, with scales at 256 and minimums at 288, the latter being the 36 *
// kNr offset used below.
constexpr int kBBlock = 32 * kNr + 8 * kNr;  // codes [nr][32], scales [nr], minimums [nr]

// Maps the largest magnitude to 127 and returns the step size. With a largest value of 2.54 the
// step is 0.02, and 1.0 becomes code 50. An all-zero block gets zero codes and a zero scale.
float quantizeBlock(const float* x, std::int8_t* q) {
    float largest = 0;
    for (int p = 0; p < 32; ++p) largest = std::max(largest, std::fabs(x[p]));
    const float inverse = largest > 0 ? 127.0f / largest : 0.0f;
    for (int p = 0; p < 32; ++p) q[p] = std::int8_t(std::nearbyint(x[p] * inverse));
    return largest / 127.0f;
}

// Codes are stored cols apart and scales cols / 32 apart, the layout gemv8 reads. Only whole
// blocks are converted, so cols must be a multiple of 32.
void quantizeRows(const float* x, std::size_t ldx, int rows, int cols, std::int8_t* values, float* scales) {
    const int blocks = cols / 32;
    for (int m = 0; m < rows; ++m) {
        for (int b = 0; b < blocks; ++b) {
            scales[m * blocks + b] = quantizeBlock(x + std::size_t(m) * ldx + std::size_t(b) * 32,
                                                   values + std::size_t(m) * std::size_t(cols) + std::size_t(b) * 32);
        }
    }
}

// The block's sum of values as quantized (scale × Σ codes): what a weight
// block's minimum multiplies.
float quantizedSum(const std::int8_t* q, float scale) {
    int sum = 0;
    for (int p = 0; p < 32; ++p) sum += q[p];
    return float(sum) * scale;
}

void packA8(const float* a, std::size_t lda, int rows, int blocks, std::byte* dst) {
    for (int b = 0; b < blocks; ++b) {
        std::byte* block = dst + std::size_t(b) * kABlock;
        for (int i = 0; i < kMr; ++i) {
            std::int8_t q[32] = {};
            // Missing rows keep zero codes and get a zero scale, which makes their sum zero too.
            const float scale = i < rows ? quantizeBlock(a + std::size_t(i) * lda + std::size_t(b) * 32, q) : 0.0f;
            const float sum = quantizedSum(q, scale);
            std::memcpy(block + 32 * i, q, 32);
            std::memcpy(block + 32 * kMr + 4 * i, &scale, 4);
            std::memcpy(block + 36 * kMr + 4 * i, &sum, 4);
        }
    }
}

void packB8(const WeightRows& w, int n0, std::byte* dst) {
    const std::size_t stride = std::size_t(blockBytes(w.type));
    for (int b = 0; b < w.cols / 32; ++b) {
        std::byte* block = dst + std::size_t(b) * kBBlock;
        for (int j = 0; j < kNr; ++j) {
            // Zero initialization makes rows past the end contribute nothing, through either the
            // codes or the minimum.
            IntegerBlock stored{};
            if (n0 + j < w.rows) decodeIntegerBlock(w.type, w.row(n0 + j) + std::size_t(b) * stride, stored);
            std::memcpy(block + 32 * j, stored.codes, 32);
            std::memcpy(block + 32 * kNr + 4 * j, &stored.scale, 4);
            std::memcpy(block + 36 * kNr + 4 * j, &stored.minimum, 4);
        }
    }
}

// The sum is at most 32 * 128 * 128 = 524288 in magnitude, so it fits the integer and converts to
// float exactly.
std::int32_t dot32(const std::int8_t* a, const std::int8_t* b) {
    std::int32_t sum = 0;
    for (int p = 0; p < 32; ++p) sum += std::int32_t(a[p]) * std::int32_t(b[p]);
    return sum;
}

void microKernel8(int blocks, const std::byte* ap, const std::byte* bp, float* c, std::size_t ldc, int rows, int cols,
                  bool accumulate) {
    float tile[kMr][kNr] = {};
    for (int b = 0; b < blocks; ++b, ap += kABlock, bp += kBBlock) {
        const auto* a = reinterpret_cast<const std::int8_t*>(ap);
        const auto* w = reinterpret_cast<const std::int8_t*>(bp);
        float aScales[kMr], aSums[kMr], wScales[kNr], wMinimums[kNr];
        std::memcpy(aScales, ap + 32 * kMr, sizeof aScales);
        std::memcpy(aSums, ap + 36 * kMr, sizeof aSums);
        std::memcpy(wScales, bp + 32 * kNr, sizeof wScales);
        std::memcpy(wMinimums, bp + 36 * kNr, sizeof wMinimums);
        for (int i = 0; i < kMr; ++i) {
            for (int j = 0; j < kNr; ++j) {
                // A weight is scale * code + minimum, so the product splits into a code part and
                // the minimum times the input sum. With scales 0.1 and 0.5, a dot of 200, minimum
                // -1 and input sum 6, the block adds 10 - 6 = 4.
                tile[i][j] += float(dot32(a + 32 * i, w + 32 * j)) * (wScales[j] * aScales[i]) + wMinimums[j] * aSums[i];
            }
        }
    }
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            float& out = c[std::size_t(i) * ldc + std::size_t(j)];
            out = accumulate ? out + tile[i][j] : tile[i][j];
        }
    }
}

// Takes inputs already converted by quantizeRows with the same cols, and derives each block's sum
// from its codes, since only codes and scales are passed in.
void gemv8(const WeightRows& w, int n0, int n1, const std::int8_t* values, const float* scales, int rows, float* y,
           std::size_t ldy) {
    const int blocks = w.cols / 32;
    const std::size_t stride = std::size_t(blockBytes(w.type));
    for (int n = n0; n < n1; ++n) {
        for (int m = 0; m < rows; ++m) {
            float sum = 0;
            for (int b = 0; b < blocks; ++b) {
                IntegerBlock stored;
                decodeIntegerBlock(w.type, w.row(n) + std::size_t(b) * stride, stored);
                const std::int8_t* x = values + std::size_t(m) * std::size_t(w.cols) + std::size_t(b) * 32;
                const float xScale = scales[m * blocks + b];
                sum += float(dot32(x, stored.codes)) * (stored.scale * xScale) + stored.minimum * quantizedSum(x, xScale);
            }
            y[std::size_t(m) * ldy + std::size_t(n)] = sum;
        }
    }
}

// The initializers are positional and must follow the field order of KernelTable. One integer
// packer and one micro-kernel fill several slots, as packB8 decodes its weight types into one
// layout.
constexpr KernelTable kTable = {
    "portable", kMr, kNr, packB, packA, microKernel, gemv, gemvTransposed, dequantizeRow, biasGelu, layerNorm, softmax, toHalf,
    {"portable", kMr, kNr, kABlock, kBBlock, packA8, packA8, packB8, microKernel8, microKernel8, microKernel8,
     quantizeRows, gemv8},
};

}  // namespace

const KernelTable& portableKernels() { return kTable; }

}  // namespace wordlark::engine
