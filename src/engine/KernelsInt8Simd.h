#pragma once
// The integer products with q8_0 weights, written once over the vector
// operations of KernelsSimd.h and instantiated per instruction-set level.
// Same rules as KernelsSimd.h: include only from the kernel files, with `S`
// in an unnamed namespace of the including file. All levels have AVX2, so
// the matrix-vector product works on 256-bit vectors (one block of 32 bytes)
// whatever the level's width.
//
// S provides, beyond the operations of KernelsSimd.h: kQMr rows × kQNv
// vectors per micro-tile; kUnsignedA (the level multiplies unsigned by
// signed bytes, so A is stored with 128 added and each W block carries
// −128 × its column sums to take it off again); loadVI, storeVI, broadcast32,
// dot4 (each 32-bit lane of acc plus the sum of four byte products of a and
// b); dot256 (eight lanes of four products each of unsigned u and signed s,
// 256-bit).

#include "engine/Kernels.h"
#include "engine/KernelsSimd.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace wordlark::engine::simd {

template <class S>
struct Int8Kernels {
    using K = Kernels<S>;
    using V = typename S::V;
    using VI = typename S::VI;
    static constexpr int kW = S::kWidth;
    static constexpr int kMr = S::kQMr;
    static constexpr int kNv = S::kQNv;
    static constexpr int kNr = kNv * kW;
    static constexpr int kABlock = 32 * kMr + 4 * kMr;  // words [8][mr], scales [mr]
    static constexpr int kBBlock = 32 * kNr + 8 * kNr;  // bytes [8][nr][4], scales [nr], corrections [nr]
    static constexpr int kQBlock = 34;                  // a stored q8_0 block: f16 scale, 32 values

    // One block of 32 values rounded to int8 with the scale that maps the
    // largest magnitude to 127; returns the scale.
    static float quantizeBlock(const float* x, std::int8_t* q) {
        V amax = S::zero();
        for (int p = 0; p < 32; p += kW) amax = S::max(amax, S::abs(S::load(x + p)));
        const float largest = S::maxOf(amax);
        const V inverse = S::set1(largest > 0 ? 127.0f / largest : 0.0f);
        alignas(64) std::int32_t words[32];
        for (int p = 0; p < 32; p += kW) S::storeVI(words + p, S::roundToInt(S::mul(S::load(x + p), inverse)));
        for (int p = 0; p < 32; ++p) q[p] = std::int8_t(words[p]);
        return largest / 127.0f;
    }

    static void quantizeRows(const float* x, std::size_t ldx, int rows, int cols, std::int8_t* values, float* scales) {
        const int blocks = cols / 32;
        for (int m = 0; m < rows; ++m) {
            for (int b = 0; b < blocks; ++b) {
                scales[m * blocks + b] = quantizeBlock(x + std::size_t(m) * ldx + std::size_t(b) * 32,
                                                       values + std::size_t(m) * std::size_t(cols) + std::size_t(b) * 32);
            }
        }
    }

    static void packA(const float* a, std::size_t lda, int rows, int blocks, std::byte* dst) {
        alignas(64) std::int8_t q[32];
        for (int b = 0; b < blocks; ++b) {
            std::byte* block = dst + std::size_t(b) * kABlock;
            float* scales = reinterpret_cast<float*>(block + 32 * kMr);
            for (int i = 0; i < kMr; ++i) {
                float scale = 0;
                if (i < rows) {
                    scale = quantizeBlock(a + std::size_t(i) * lda + std::size_t(b) * 32, q);
                } else {
                    std::memset(q, 0, sizeof q);
                }
                if (S::kUnsignedA) {
                    for (int p = 0; p < 32; ++p) q[p] = std::int8_t(std::uint8_t(q[p]) ^ 0x80u);
                }
                for (int g = 0; g < 8; ++g) std::memcpy(block + (g * kMr + i) * 4, q + 4 * g, 4);
                std::memcpy(scales + i, &scale, 4);
            }
        }
    }

    // Row by row, so that each stored row streams in order.
    static void packB(const WeightRows& w, int n0, std::byte* dst) {
        const int blocks = w.cols / 32;
        const __m256i lowest = _mm256_set1_epi8(-127);
        const __m256i ones = _mm256_set1_epi8(1);
        for (int j = 0; j < kNr; ++j) {
            const std::byte* stored = n0 + j < w.rows ? w.row(n0 + j) : nullptr;
            for (int b = 0; b < blocks; ++b) {
                std::byte* block = dst + std::size_t(b) * kBBlock;
                alignas(32) std::int32_t words[8] = {};
                float scale = 0;
                std::int32_t correction = 0;
                if (stored) {
                    const std::byte* at = stored + std::size_t(b) * kQBlock;
                    scale = S::halfToFloat(K::u16(at));
                    const __m256i q = _mm256_max_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 2)), lowest);
                    _mm256_store_si256(reinterpret_cast<__m256i*>(words), q);
                    if (S::kUnsignedA) {
                        // Σ q by pairs of bytes (1 · q), then by pairs of pairs.
                        const __m256i pairs = _mm256_madd_epi16(_mm256_maddubs_epi16(ones, q), _mm256_set1_epi16(1));
                        alignas(32) std::int32_t lanes[8];
                        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), pairs);
                        std::int32_t sum = 0;
                        for (std::int32_t lane : lanes) sum += lane;
                        correction = -128 * sum;
                    }
                }
                for (int g = 0; g < 8; ++g) std::memcpy(block + (g * kNr + j) * 4, words + g, 4);
                std::memcpy(block + 32 * kNr + 4 * j, &scale, 4);
                std::memcpy(block + 36 * kNr + 4 * j, &correction, 4);
            }
        }
    }

    // The integer sums of one block stay in registers; the float sums live
    // in a tile in L1, touched once per block, so that more registers hold
    // integer sums.
    static void microKernel(int blocks, const std::byte* ap, const std::byte* bp, float* c, std::size_t ldc, int rows,
                            int cols, bool accumulate) {
        alignas(64) float tile[kMr][kNr];
        for (int i = 0; i < kMr; ++i) {
            for (int v = 0; v < kNv; ++v) S::store(tile[i] + v * kW, S::zero());
        }
        for (int b = 0; b < blocks; ++b, ap += kABlock, bp += kBBlock) {
            const auto* aw = reinterpret_cast<const std::int32_t*>(ap);
            VI sums[kMr][kNv];
            for (int v = 0; v < kNv; ++v) {
                const VI start = S::loadVI(bp + 36 * kNr + 4 * v * kW);
                for (int i = 0; i < kMr; ++i) sums[i][v] = start;
            }
            for (int g = 0; g < 8; ++g) {
                VI wv[kNv];
                for (int v = 0; v < kNv; ++v) wv[v] = S::loadVI(bp + (g * kNr + v * kW) * 4);
                for (int i = 0; i < kMr; ++i) {
                    const VI ai = S::broadcast32(aw[g * kMr + i]);
                    for (int v = 0; v < kNv; ++v) sums[i][v] = S::dot4(sums[i][v], ai, wv[v]);
                }
            }
            const float* aScales = reinterpret_cast<const float*>(ap + 32 * kMr);
            const float* wScales = reinterpret_cast<const float*>(bp + 32 * kNr);
            for (int v = 0; v < kNv; ++v) {
                const V ws = S::load(wScales + v * kW);
                for (int i = 0; i < kMr; ++i) {
                    float* t = tile[i] + v * kW;
                    S::store(t, S::fma(S::toFloat(sums[i][v]), S::mul(ws, S::set1(aScales[i])), S::load(t)));
                }
            }
        }
        for (int i = 0; i < rows; ++i) {
            V sums[kNv];
            for (int v = 0; v < kNv; ++v) sums[v] = S::load(tile[i] + v * kW);
            K::template storeTileRow<kNv>(c + std::size_t(i) * ldc, sums, cols, accumulate);
        }
    }

    static float sum256(__m256 a) {
        __m128 s = _mm_add_ps(_mm256_castps256_ps128(a), _mm256_extractf128_ps(a, 1));
        s = _mm_add_ps(s, _mm_movehl_ps(s, s));
        s = _mm_add_ss(s, _mm_movehdup_ps(s));
        return _mm_cvtss_f32(s);
    }

    // Dot products of R quantized rows with one stored row: per block the
    // byte magnitudes of W against the bytes of x carrying W's signs.
    template <int R>
    static void dotRow(const WeightRows& w, int n, const std::int8_t* values, const float* scales, float* y,
                       std::size_t ldy) {
        const int blocks = w.cols / 32;
        const std::byte* row = w.row(n);
        __m256 acc[R];
        for (int m = 0; m < R; ++m) acc[m] = _mm256_setzero_ps();
        const __m256i lowest = _mm256_set1_epi8(-127);
        for (int b = 0; b < blocks; ++b, row += kQBlock) {
            const float ws = S::halfToFloat(K::u16(row));
            const __m256i wq = _mm256_max_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 2)), lowest);
            const __m256i magnitudes = _mm256_abs_epi8(wq);
            for (int m = 0; m < R; ++m) {
                const __m256i x = _mm256_loadu_si256(
                    reinterpret_cast<const __m256i*>(values + std::size_t(m) * std::size_t(w.cols) + std::size_t(b) * 32));
                const __m256i sums = S::dot256(magnitudes, _mm256_sign_epi8(x, wq));
                acc[m] = _mm256_fmadd_ps(_mm256_cvtepi32_ps(sums), _mm256_set1_ps(ws * scales[m * blocks + b]), acc[m]);
            }
        }
        for (int m = 0; m < R; ++m) y[std::size_t(m) * ldy + std::size_t(n)] = sum256(acc[m]);
    }

    static void gemv(const WeightRows& w, int n0, int n1, const std::int8_t* values, const float* scales, int rows,
                     float* y, std::size_t ldy) {
        const int blocks = w.cols / 32;
        for (int m0 = 0; m0 < rows; m0 += 4) {
            const std::int8_t* vm = values + std::size_t(m0) * std::size_t(w.cols);
            const float* sm = scales + m0 * blocks;
            float* ym = y + std::size_t(m0) * ldy;
            switch (K::smaller(4, rows - m0)) {
                case 1: for (int n = n0; n < n1; ++n) dotRow<1>(w, n, vm, sm, ym, ldy); break;
                case 2: for (int n = n0; n < n1; ++n) dotRow<2>(w, n, vm, sm, ym, ldy); break;
                case 3: for (int n = n0; n < n1; ++n) dotRow<3>(w, n, vm, sm, ym, ldy); break;
                default: for (int n = n0; n < n1; ++n) dotRow<4>(w, n, vm, sm, ym, ldy); break;
            }
        }
    }

    static engine::Int8Kernels table(const char* name) {
        return {name, kMr, kNr, kABlock, kBBlock, packA, packB, microKernel, quantizeRows, gemv};
    }
};

}  // namespace wordlark::engine::simd
