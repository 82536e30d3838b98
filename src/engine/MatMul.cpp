#include "engine/MatMul.h"

#include <algorithm>
#include <vector>

namespace wordlark::engine {
namespace {

constexpr int kGemvRows = 4;   // products with at most this many rows use gemv
constexpr int kTileRows = 192;  // rows of A per task (a multiple of every mr)
constexpr int kTileCols = 256;  // rows of W per task (a multiple of every nr)
constexpr int kDepth = 256;     // values of K per packed panel (whole quant blocks)

struct Scratch {
    std::vector<float> a;
    std::vector<float> b;
    std::vector<float> rows;
};

Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

void applyEpilogue(const KernelTable& k, float* c, std::size_t ldc, int rows, int n0, int n1,
                   const MatMulOptions& o) {
    if (!o.bias && !o.gelu) return;
    for (int i = 0; i < rows; ++i) {
        k.biasGelu(c + std::size_t(i) * ldc + std::size_t(n0), o.bias ? o.bias + n0 : nullptr, n1 - n0, o.gelu);
    }
}

void gemvRange(const KernelTable& k, const float* a, std::size_t lda, int rows, const WeightRows& w, float* c,
               std::size_t ldc, int n0, int n1, const MatMulOptions& o) {
    if (!o.accumulate) {
        k.gemv(w, n0, n1, a, lda, rows, c, ldc);
    } else {
        std::vector<float>& tmp = scratch().rows;
        const int width = n1 - n0;
        tmp.resize(std::size_t(rows) * std::size_t(width));
        k.gemv(w.rowRange(n0, width), 0, width, a, lda, rows, tmp.data(), std::size_t(width));
        for (int i = 0; i < rows; ++i) {
            float* out = c + std::size_t(i) * ldc + std::size_t(n0);
            const float* in = tmp.data() + std::size_t(i) * std::size_t(width);
            for (int j = 0; j < width; ++j) out[j] += in[j];
        }
    }
    applyEpilogue(k, c, ldc, rows, n0, n1, o);
}

void tile(const KernelTable& k, const float* a, std::size_t lda, int m0, int m1, const WeightRows& w, float* c,
          std::size_t ldc, int n0, int n1, const MatMulOptions& o) {
    Scratch& s = scratch();
    const int mr = k.mr, nr = k.nr;
    const int rowPanels = (m1 - m0 + mr - 1) / mr;
    const int colPanels = (n1 - n0 + nr - 1) / nr;
    s.a.resize(std::size_t(rowPanels) * std::size_t(mr) * kDepth);
    s.b.resize(std::size_t(colPanels) * std::size_t(nr) * kDepth);
    const int depth = w.cols;
    for (int k0 = 0; k0 < depth; k0 += kDepth) {
        const int kc = std::min(kDepth, depth - k0);
        for (int p = 0; p < colPanels; ++p) k.packB(w, n0 + p * nr, k0, kc, s.b.data() + std::size_t(p) * nr * kc);
        for (int p = 0; p < rowPanels; ++p) {
            const int row = m0 + p * mr;
            k.packA(a + std::size_t(row) * lda + std::size_t(k0), lda, std::min(mr, m1 - row), kc,
                    s.a.data() + std::size_t(p) * mr * kc);
        }
        const bool accumulate = k0 > 0 || o.accumulate;
        for (int q = 0; q < colPanels; ++q) {
            const int col = n0 + q * nr;
            const float* bp = s.b.data() + std::size_t(q) * nr * kc;
            for (int p = 0; p < rowPanels; ++p) {
                const int row = m0 + p * mr;
                k.microKernel(kc, s.a.data() + std::size_t(p) * mr * kc, bp, c + std::size_t(row) * ldc + std::size_t(col),
                              ldc, std::min(mr, m1 - row), std::min(nr, n1 - col), accumulate);
            }
        }
    }
    applyEpilogue(k, c + std::size_t(m0) * ldc, ldc, m1 - m0, n0, n1, o);
}

}  // namespace

void matmul(const KernelTable& k, ThreadPool* pool, const float* a, std::size_t lda, int rows, const WeightRows& w,
            float* c, std::size_t ldc, const MatMulOptions& o) {
    if (rows <= 0 || w.rows <= 0) return;
    if (rows <= kGemvRows) {
        auto run = [&](int n0, int n1) { gemvRange(k, a, lda, rows, w, c, ldc, n0, n1, o); };
        if (pool) {
            pool->parallelRanges(w.rows, 64, run);
        } else {
            run(0, w.rows);
        }
        return;
    }
    const int rowTiles = (rows + kTileRows - 1) / kTileRows;
    const int colTiles = (w.rows + kTileCols - 1) / kTileCols;
    auto run = [&](int t) {
        const int m0 = (t / colTiles) * kTileRows;
        const int n0 = (t % colTiles) * kTileCols;
        tile(k, a, lda, m0, std::min(rows, m0 + kTileRows), w, c, ldc, n0, std::min(w.rows, n0 + kTileCols), o);
    };
    if (pool) {
        pool->parallelFor(rowTiles * colTiles, run);
    } else {
        for (int t = 0; t < rowTiles * colTiles; ++t) run(t);
    }
}

void transpose(ThreadPool* pool, const float* src, std::size_t lds, int rows, int cols, float* dst, std::size_t ldd) {
    constexpr int kBlock = 32;
    const int colBlocks = (cols + kBlock - 1) / kBlock;
    auto run = [&](int b) {
        const int j0 = b * kBlock;
        const int j1 = std::min(cols, j0 + kBlock);
        for (int i0 = 0; i0 < rows; i0 += kBlock) {
            const int i1 = std::min(rows, i0 + kBlock);
            for (int j = j0; j < j1; ++j) {
                float* out = dst + std::size_t(j) * ldd;
                for (int i = i0; i < i1; ++i) out[i] = src[std::size_t(i) * lds + std::size_t(j)];
            }
        }
    };
    if (pool) {
        pool->parallelFor(colBlocks, run);
    } else {
        for (int b = 0; b < colBlocks; ++b) run(b);
    }
}

}  // namespace wordlark::engine
