#pragma once
// The engine's hot loops, one table per instruction-set level: a portable
// scalar reference and vector versions for AVX2+FMA+F16C and AVX-512, each
// in a file of its own compiled with its own flags. activeKernels() picks the
// best table the processor supports, once; tests compare every table the
// machine can run against the portable one.
//
// Matrix products are C = A · Wᵀ: A is rows of f32 activations, W is
// WeightRows of any tensor type (its rows are the output features). The GEMM
// driver (MatMul.h) has the table pack both into f32 panels and multiplies
// them micro-tile by micro-tile; decoding steps with a few rows use gemv
// directly on the stored weights.
//
// All functions are pure and thread-safe.

#include "engine/TensorType.h"
#include "engine/WeightRows.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wordlark::engine {

inline constexpr float kLayerNormEpsilon = 1e-5f;
inline constexpr int kMaxPackDepth = 256;

// Products with integer weights (q4_0, q4_1, q5_0, q5_1, q8_0) in integers:
// the activations are rounded to int8 per block of 32 values, each block
// with a scale of its own (its largest magnitude maps to 127), and every
// block product is an exact integer sum of byte products times the two
// scales; for weights with a block minimum (q4_1, q5_1), plus that minimum
// times the activations' block sum. Weight codes are those of
// decodeIntegerBlock (Dequantize.h).
//
// Quantized activations: `scales` holds cols / 32 floats per row, `values`
// cols int8 per row. Packed panels are opaque bytes, laid out by the table
// that packed them.
struct Int8Kernels {
    const char* name;
    int mr;  // rows of A per micro-tile
    int nr;  // rows of W per micro-tile

    // Bytes of one packed block (32 values) of an A panel / a W panel.
    int aBlockBytes;
    int bBlockBytes;
    // Quantizes `rows` ≤ mr rows of A (row stride lda), `blocks` blocks from
    // the start, into one panel; missing rows are zero.
    void (*packA)(const float* a, std::size_t lda, int rows, int blocks, std::byte* dst);
    // The same for products with weight codes of at most five bits (every
    // type but q8_0), which some levels lay out differently.
    void (*packASmallCodes)(const float* a, std::size_t lda, int rows, int blocks, std::byte* dst);
    // Packs rows [n0, n0 + nr) of W, all blocks; rows past W's end are zero.
    void (*packB)(const WeightRows& w, int n0, std::byte* dst);
    // c[i · ldc + j] = (accumulate ? c : 0) + the product of `blocks` packed
    // blocks, for i < rows ≤ mr, j < cols ≤ nr.
    void (*microKernel)(int blocks, const std::byte* ap, const std::byte* bp, float* c, std::size_t ldc, int rows,
                        int cols, bool accumulate);
    // The same for q4_0 and q5_0, on panels of packASmallCodes.
    void (*microKernelSmallCodes)(int blocks, const std::byte* ap, const std::byte* bp, float* c, std::size_t ldc,
                                  int rows, int cols, bool accumulate);
    // The same for weights with block minimums (q4_1, q5_1), on panels of
    // packASmallCodes.
    void (*microKernelWithMinimums)(int blocks, const std::byte* ap, const std::byte* bp, float* c, std::size_t ldc,
                                    int rows, int cols, bool accumulate);
    // Quantizes `rows` rows of `cols` values (a multiple of 32).
    void (*quantizeRows)(const float* x, std::size_t ldx, int rows, int cols, std::int8_t* values, float* scales);
    // y[m · ldy + n] = Σ over blocks for n in [n0, n1), m < rows, with
    // quantized x (row m at values + m · W.cols, scales + m · W.cols / 32).
    void (*gemv)(const WeightRows& w, int n0, int n1, const std::int8_t* values, const float* scales, int rows, float* y,
                 std::size_t ldy);
};

struct KernelTable {
    const char* name;
    int mr;  // rows of A per micro-tile
    int nr;  // rows of W (output columns) per micro-tile

    // Packs rows [n0, n0 + nr) of W, values [k0, k0 + kc), as dst[k · nr + j];
    // rows past the end of W are zero; kc ≤ kMaxPackDepth. For quantized W, k0
    // and kc are whole blocks (kc may end at the row's end).
    void (*packB)(const WeightRows& w, int n0, int k0, int kc, float* dst);
    // Packs `rows` ≤ mr rows of A (row stride lda), values [0, kc), as
    // dst[k · mr + i]; missing rows are zero.
    void (*packA)(const float* a, std::size_t lda, int rows, int kc, float* dst);
    // c[i · ldc + j] = (accumulate ? c[i · ldc + j] : 0) + Σk ap[k · mr + i] · bp[k · nr + j]
    // for i < rows ≤ mr, j < cols ≤ nr.
    void (*microKernel)(int kc, const float* ap, const float* bp, float* c, std::size_t ldc, int rows, int cols,
                        bool accumulate);
    // y[m · ldy + n] = Σk x[m · ldx + k] · W[n][k] for n in [n0, n1), m < rows.
    void (*gemv)(const WeightRows& w, int n0, int n1, const float* x, std::size_t ldx, int rows, float* y,
                 std::size_t ldy);
    // y[n] = Σk x[k] · W[k][n] for n < W.cols: the product with W's columns
    // (the decoder's scores against keys stored one head dimension per row).
    void (*gemvTransposed)(const WeightRows& w, const float* x, float* y);
    // Converts `count` stored values (whole blocks) to f32.
    void (*dequantizeRow)(TensorType type, const std::byte* src, float* dst, int count);

    // x[i] = x[i] + bias[i] (bias may be null), then GELU when `gelu`.
    void (*biasGelu)(float* x, const float* bias, int n, bool gelu);
    // y = (x − mean) / √(variance + ε) · weight + bias over n values.
    void (*layerNorm)(const float* x, float* y, int n, const float* weight, const float* bias);
    // x = softmax(x · scale) in place.
    void (*softmax)(float* x, int n, float scale);
    // Rounds n values to half precision.
    void (*toHalf)(const float* src, std::uint16_t* dst, int n);

    // Products with integer weights; without them (null functions) the
    // weights are converted to float like the other types.
    Int8Kernels int8;
};

// The float kernels of the portable level: plain C++ for the x86-64
// baseline, runnable on every processor this program runs on.
const KernelTable& portableKernels();

struct CpuFeatures;

// One instruction-set level of the kernels. Its table lives in a file
// compiled for that level's instructions, so calling `table` on a processor
// without them may raise SIGILL before the function returns; only
// kernelLevels() calls it, after `runsOn` has said yes. `table` answers null
// in a build without the level (a compiler without those instructions).
struct KernelLevel {
    const char* name;         // as kKernelsVariable names it
    const char* requirement;  // what the processor must offer, for messages
    bool (*runsOn)(const CpuFeatures&);
    const KernelTable* (*table)();
};

// Every vector level this build knows, worst to best.
const std::vector<KernelLevel>& vectorKernelLevels();

// One level on one processor: its table when it runs there, else why not.
struct KernelLevelState {
    const char* name;
    const KernelTable* table;  // null when the level does not run here
    std::string whyNot;        // "" when it runs
};
// The portable level and then every one of `levels`, with `features`
// checked before a level's table function is ever called.
std::vector<KernelLevelState> kernelLevels(const CpuFeatures& features, const std::vector<KernelLevel>& levels);
// The same for this processor and this build.
std::vector<KernelLevelState> kernelLevels();

// Names a table to use instead of the best one ("portable", "avx2",
// "avx2-vnni", "avx512", "avx512-vnni"), so that every level can be
// measured on one machine.
inline constexpr const char* kKernelsVariable = "WORDLARK_ENGINE_KERNELS";

struct KernelChoice {
    const KernelTable* table;
    std::string description;  // for the log: the name, and why when not the best
};
// The table named by `request` among `runnable` (ordered worst to best); the
// best when the request is null, empty or names none of them.
KernelChoice chooseKernels(const std::vector<const KernelTable*>& runnable, const char* request);

// The table for this processor, chosen at the first call: the best one, or
// the one kKernelsVariable names when it can run here.
const KernelChoice& activeKernelChoice();
const KernelTable& activeKernels();
// Every table this processor can run, portable first.
std::vector<const KernelTable*> runnableKernels();

}  // namespace wordlark::engine
