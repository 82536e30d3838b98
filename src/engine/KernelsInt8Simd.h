#pragma once
// The integer products with 4-, 5- and 8-bit weights, written once over the vector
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
// 256-bit); kUnsignedSmallCodes (A is stored with 128 added for the products
// with weight codes of at most five bits, whatever kUnsignedA says); kPairs16,
// and where it is true pairs16 (the 16-bit sums of pairs of byte products of
// signed a and b), unsignedPairs16 (the same for unsigned a), add16 and
// widen16 (acc plus the 32-bit sums of pairs of 16-bit lanes).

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
    static const std::byte* storedRow(const WeightRows& w, int r) { return K::storedRow(w, r); }
    using V = typename S::V;
    using VI = typename S::VI;
    static constexpr int kW = S::kWidth;
    static constexpr int kMr = S::kQMr;
    static constexpr int kNv = S::kQNv;
    static constexpr int kNr = kNv * kW;
    // A block: words [8][mr], scales [mr], sums [mr].
    static constexpr int kAWords = 32 * kMr;
    static constexpr int kABlock = kAWords + 8 * kMr;
    static constexpr int kBBlock = 32 * kNr + 12 * kNr;  // bytes [8][nr][4], scales, corrections, minimums [nr]

    // Four-bit codes: byte j holds value j in its low half and value j + 16
    // in its high half.
    static __m256i nibbles(const std::byte* q) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        const __m128i low = _mm_set1_epi8(0x0f);
        return _mm256_set_m128i(_mm_and_si128(_mm_srli_epi16(bytes, 4), low), _mm_and_si128(bytes, low));
    }

    // Bit j of `bits` as 16 in byte j: the fifth bits of 5-bit codes.
    static __m256i fifthBits(std::uint32_t bits) {
        const __m256i word = _mm256_set1_epi32(std::int32_t(bits));
        // Byte j takes byte j / 8 of the word (shuffles stay within halves).
        const __m256i spread = _mm256_shuffle_epi8(
            word, _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3,
                                   3, 3, 3, 3, 3));
        const __m256i bit = _mm256_set1_epi64x(std::int64_t(0x8040201008040201ull));
        const __m256i set = _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit);
        return _mm256_and_si256(set, _mm256_set1_epi8(16));
    }

    // The 32 codes of a stored block, as decodeIntegerBlock gives them.
    static __m256i codes(TensorType type, const std::byte* at) {
        switch (type) {
            case TensorType::q4_0: return _mm256_sub_epi8(nibbles(at + 2), _mm256_set1_epi8(8));
            case TensorType::q4_1: return nibbles(at + 4);
            case TensorType::q5_0:
                return _mm256_sub_epi8(_mm256_or_si256(nibbles(at + 6), fifthBits(K::u32(at + 2))), _mm256_set1_epi8(16));
            case TensorType::q5_1: return _mm256_or_si256(nibbles(at + 8), fifthBits(K::u32(at + 4)));
            default:
                return _mm256_max_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 2)),
                                       _mm256_set1_epi8(-127));
        }
    }
    static float minimumOf(TensorType type, const std::byte* at) {
        return type == TensorType::q4_1 || type == TensorType::q5_1 ? S::halfToFloat(K::u16(at + 2)) : 0.0f;
    }

    // Σ of 32 signed bytes, as eight 32-bit lanes.
    static __m256i byteSums(__m256i x) {
        return _mm256_madd_epi16(_mm256_maddubs_epi16(_mm256_set1_epi8(1), x), _mm256_set1_epi16(1));
    }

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

    // With `Unsigned`, A's bytes are stored with 128 added (the weights'
    // panels carry −128 × their column sums to take it off again).
    template <bool Unsigned>
    static void packA(const float* a, std::size_t lda, int rows, int blocks, std::byte* dst) {
        alignas(64) std::int8_t q[32];
        for (int b = 0; b < blocks; ++b) {
            std::byte* block = dst + std::size_t(b) * kABlock;
            float* scales = reinterpret_cast<float*>(block + kAWords);
            for (int i = 0; i < kMr; ++i) {
                float scale = 0;
                if (i < rows) {
                    scale = quantizeBlock(a + std::size_t(i) * lda + std::size_t(b) * 32, q);
                } else {
                    std::memset(q, 0, sizeof q);
                }
                // The block's sum as quantized, for weights with minimums.
                int sum = 0;
                for (int p = 0; p < 32; ++p) sum += q[p];
                const float quantizedSum = float(sum) * scale;
                std::memcpy(block + kAWords + 4 * kMr + 4 * i, &quantizedSum, 4);
                if constexpr (Unsigned) {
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
        const std::size_t stride = std::size_t(blockBytes(w.type));
        for (int j = 0; j < kNr; ++j) {
            const std::byte* stored = n0 + j < w.rows ? storedRow(w, n0 + j) : nullptr;
            for (int b = 0; b < blocks; ++b) {
                std::byte* block = dst + std::size_t(b) * kBBlock;
                alignas(32) std::int32_t words[8] = {};
                float scale = 0, minimum = 0;
                std::int32_t correction = 0;
                if (stored) {
                    const std::byte* at = stored + std::size_t(b) * stride;
                    scale = S::halfToFloat(K::u16(at));
                    minimum = minimumOf(w.type, at);
                    const __m256i q = codes(w.type, at);
                    _mm256_store_si256(reinterpret_cast<__m256i*>(words), q);
                    {
                        // Σ q, to take off the 128 added to A's bytes where they are stored unsigned.
                        const __m256i pairs = byteSums(q);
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
                std::memcpy(block + 40 * kNr + 4 * j, &minimum, 4);
            }
        }
    }

    // The integer sums of one block stay in registers; the float sums live
    // in a tile in L1, touched once per block, so that more registers hold
    // integer sums. With `Minimums`, each block adds the weights' minimums
    // times A's block sums.
    //
    // `Unsigned`: A was packed with 128 added to its bytes.
    //
    // With `Group` > 1 on a level whose products give 16-bit pair sums
    // (S::kPairs16), `Group` steps of four bytes are summed in 16 bits before
    // they are widened. That needs small weight codes: with unsigned A
    // (≤ 255) and |code| ≤ 16 (q4_0, q5_0, q4_1) a pair sum is at most 8160,
    // so four fit in 16 bits; with codes up to 31 (q5_1), two.
    template <bool Minimums, int Group, bool Unsigned>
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
                const VI start = Unsigned ? S::loadVI(bp + 36 * kNr + 4 * v * kW) : S::broadcast32(0);
                for (int i = 0; i < kMr; ++i) sums[i][v] = start;
            }
            if constexpr (Group > 1 && S::kPairs16) {
                for (int g0 = 0; g0 < 8; g0 += Group) {
                    VI pairs[kMr][kNv];
                    for (int g = g0; g < g0 + Group; ++g) {
                        VI wv[kNv];
                        for (int v = 0; v < kNv; ++v) wv[v] = S::loadVI(bp + (g * kNr + v * kW) * 4);
                        for (int i = 0; i < kMr; ++i) {
                            const VI ai = S::broadcast32(aw[g * kMr + i]);
                            for (int v = 0; v < kNv; ++v) {
                                const VI p = Unsigned ? S::unsignedPairs16(ai, wv[v]) : S::pairs16(ai, wv[v]);
                                pairs[i][v] = g == g0 ? p : S::add16(pairs[i][v], p);
                            }
                        }
                    }
                    for (int i = 0; i < kMr; ++i) {
                        for (int v = 0; v < kNv; ++v) sums[i][v] = S::widen16(sums[i][v], pairs[i][v]);
                    }
                }
            } else {
                for (int g = 0; g < 8; ++g) {
                    VI wv[kNv];
                    for (int v = 0; v < kNv; ++v) wv[v] = S::loadVI(bp + (g * kNr + v * kW) * 4);
                    for (int i = 0; i < kMr; ++i) {
                        const VI ai = S::broadcast32(aw[g * kMr + i]);
                        for (int v = 0; v < kNv; ++v) sums[i][v] = S::dot4(sums[i][v], ai, wv[v]);
                    }
                }
            }
            const float* aScales = reinterpret_cast<const float*>(ap + kAWords);
            const float* wScales = reinterpret_cast<const float*>(bp + 32 * kNr);
            for (int v = 0; v < kNv; ++v) {
                const V ws = S::load(wScales + v * kW);
                for (int i = 0; i < kMr; ++i) {
                    float* t = tile[i] + v * kW;
                    V updated = S::fma(S::toFloat(sums[i][v]), S::mul(ws, S::set1(aScales[i])), S::load(t));
                    if constexpr (Minimums) {
                        const float* aSums = reinterpret_cast<const float*>(ap + kAWords + 4 * kMr);
                        const float* wMinimums = reinterpret_cast<const float*>(bp + 40 * kNr);
                        updated = S::fma(S::load(wMinimums + v * kW), S::set1(aSums[i]), updated);
                    }
                    S::store(t, updated);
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
    // byte magnitudes of W against the bytes of x carrying W's signs (plus,
    // with `Minimums`, the block's minimum times x's block sum).
    template <int R, bool Minimums>
    static void dotRow(const WeightRows& w, int n, const std::int8_t* values, const float* scales, float* y,
                       std::size_t ldy) {
        const int blocks = w.cols / 32;
        const std::size_t stride = std::size_t(blockBytes(w.type));
        const std::byte* row = storedRow(w, n);
        __m256 acc[R];
        for (int m = 0; m < R; ++m) acc[m] = _mm256_setzero_ps();
        for (int b = 0; b < blocks; ++b, row += stride) {
            const float ws = S::halfToFloat(K::u16(row));
            const __m256i wq = codes(w.type, row);
            const __m256i magnitudes = _mm256_abs_epi8(wq);
            const float minimum = Minimums ? minimumOf(w.type, row) : 0.0f;
            for (int m = 0; m < R; ++m) {
                const __m256i x = _mm256_loadu_si256(
                    reinterpret_cast<const __m256i*>(values + std::size_t(m) * std::size_t(w.cols) + std::size_t(b) * 32));
                const float xs = scales[m * blocks + b];
                const __m256i sums = S::dot256(magnitudes, _mm256_sign_epi8(x, wq));
                acc[m] = _mm256_fmadd_ps(_mm256_cvtepi32_ps(sums), _mm256_set1_ps(ws * xs), acc[m]);
                if constexpr (Minimums) {
                    acc[m] = _mm256_fmadd_ps(_mm256_cvtepi32_ps(byteSums(x)), _mm256_set1_ps(minimum * xs), acc[m]);
                }
            }
        }
        for (int m = 0; m < R; ++m) y[std::size_t(m) * ldy + std::size_t(n)] = sum256(acc[m]);
    }

    template <bool Minimums>
    static void rowsOf(const WeightRows& w, int n0, int n1, int count, const std::int8_t* vm, const float* sm, float* ym,
                       std::size_t ldy) {
        switch (count) {
            case 1: for (int n = n0; n < n1; ++n) dotRow<1, Minimums>(w, n, vm, sm, ym, ldy); break;
            case 2: for (int n = n0; n < n1; ++n) dotRow<2, Minimums>(w, n, vm, sm, ym, ldy); break;
            case 3: for (int n = n0; n < n1; ++n) dotRow<3, Minimums>(w, n, vm, sm, ym, ldy); break;
            default: for (int n = n0; n < n1; ++n) dotRow<4, Minimums>(w, n, vm, sm, ym, ldy); break;
        }
    }

    static void gemv(const WeightRows& w, int n0, int n1, const std::int8_t* values, const float* scales, int rows,
                     float* y, std::size_t ldy) {
        const int blocks = w.cols / 32;
        for (int m0 = 0; m0 < rows; m0 += 4) {
            const std::int8_t* vm = values + std::size_t(m0) * std::size_t(w.cols);
            const float* sm = scales + m0 * blocks;
            float* ym = y + std::size_t(m0) * ldy;
            if (w.type == TensorType::q4_1 || w.type == TensorType::q5_1) {
                rowsOf<true>(w, n0, n1, K::smaller(4, rows - m0), vm, sm, ym, ldy);
            } else {
                rowsOf<false>(w, n0, n1, K::smaller(4, rows - m0), vm, sm, ym, ldy);
            }
        }
    }

    static engine::Int8Kernels table(const char* name) {
        constexpr bool unsignedSmall = S::kUnsignedA || S::kUnsignedSmallCodes;
        return {name,
                kMr,
                kNr,
                kABlock,
                kBBlock,
                packA<S::kUnsignedA>,
                packA<unsignedSmall>,
                packB,
                microKernel<false, 1, S::kUnsignedA>,
                microKernel<false, 4, unsignedSmall>,
                microKernel<true, 2, unsignedSmall>,
                quantizeRows,
                gemv};
    }
};

}  // namespace wordlark::engine::simd
