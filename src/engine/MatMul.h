#pragma once
// Matrix products of activations with weights, C = A · Wᵀ (+ bias, GELU),
// spread over the thread pool. Large products pack both operands once (W
// converted to f32 on the way) and then compute blocks of C as independent
// tasks; products of a few rows (decoding steps) stream the stored weights
// once through gemv.
//
// Thread safety: reentrant; scratch space is per thread and kept between
// calls, so steady-state calls do not allocate.

#include "engine/Kernels.h"
#include "engine/ThreadPool.h"

#include <cstddef>
#include <span>

namespace wordlark::engine {

struct MatMulOptions {
    const float* bias = nullptr;  // added to every row (W.rows values)
    bool gelu = false;            // applied after the bias
    bool accumulate = false;      // C += A · Wᵀ instead of C = A · Wᵀ
};

// A: `rows` × W.cols (row stride lda); C: `rows` × W.rows (row stride ldc).
// `pool` may be null (single-threaded).
void matmul(const KernelTable& kernels, ThreadPool* pool, const float* a, std::size_t lda, int rows,
            const WeightRows& w, float* c, std::size_t ldc, const MatMulOptions& options = {});

// One of several products of the same A with weights of the same depth.
struct MatMulProduct {
    const WeightRows* w;
    float* c;
    std::size_t ldc;
    MatMulOptions options;
};

// Every product of A with its W, packing A only once (the query, key and
// value projections of one input).
void matmul(const KernelTable& kernels, ThreadPool* pool, const float* a, std::size_t lda, int rows,
            std::span<const MatMulProduct> products);

// dst[j · ldd + i] = src[i · lds + j] for i < rows, j < cols, in cache-sized
// blocks. `pool` may be null.
void transpose(ThreadPool* pool, const float* src, std::size_t lds, int rows, int cols, float* dst, std::size_t ldd);

}  // namespace wordlark::engine
