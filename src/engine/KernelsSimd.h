#pragma once
// The vector kernels, written once over a handful of vector operations and
// instantiated per instruction-set level by KernelsAvx2.cpp and
// KernelsAvx512.cpp, each compiled with its own flags.
//
// Include only from those files. The operations type `S` must be declared in
// an unnamed namespace of the including file: the instantiations then have
// internal linkage and cannot be merged at link time with code compiled for
// another level. For the same reason the code below calls no inline library
// functions, only S and the intrinsics behind it.
//
// S provides: V (kWidth floats), VI (kWidth int32), kMr, kNr (a multiple of
// kWidth); zero, set1, load, store, loadFirst/storeFirst (the first n < kWidth
// lanes, the rest zero / untouched), add, sub, mul, div, fma (a·b + c), max,
// min, abs, roundToInt (to nearest), sum, maxOf; halves/halvesFirst (f16 →
// f32), toHalves (f32 → f16, to nearest even), halfToFloat/floatToHalf
// (scalars); integers: set1i, iota, loadU8/loadI8 (kWidth bytes widened),
// andi, srli, slli, srlv, subi, addi, toFloat, bitsToFloat; selectBelow
// (lanes of a below a bound become zero).

#include "engine/Kernels.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace wordlark::engine::simd {

template <class S>
struct Kernels {
    using V = typename S::V;
    using VI = typename S::VI;
    static constexpr int kW = S::kWidth;
    static constexpr int kMr = S::kMr;
    static constexpr int kNr = S::kNr;
    static constexpr int kNv = kNr / kW;

    static int smaller(int a, int b) { return a < b ? a : b; }

    static std::uint16_t u16(const std::byte* p) {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    static std::uint32_t u32(const std::byte* p) {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    static int storedBlockBytes(TensorType type) {
        switch (type) {
            case TensorType::q4_0: return 18;
            case TensorType::q4_1: return 20;
            case TensorType::q5_0: return 22;
            case TensorType::q5_1: return 24;
            case TensorType::q8_0: return 34;
            default: return 0;
        }
    }

    // ---- conversion of stored values -------------------------------------

    // One quantized block of 32 values to dst[0..32). The arithmetic matches
    // the scalar reference exactly (products and sums rounded one by one).
    static void dequantizeBlock(TensorType type, const std::byte* src, float* dst) {
        const V d = S::set1(S::halfToFloat(u16(src)));
        switch (type) {
            case TensorType::q8_0:
                for (int p = 0; p < 32; p += kW) S::store(dst + p, S::mul(S::toFloat(S::loadI8(src + 2 + p)), d));
                return;
            case TensorType::q4_0:
            case TensorType::q4_1:
            case TensorType::q5_0:
            case TensorType::q5_1: {
                // 4-bit codes in nibbles; the 5-bit types add a fifth bit per
                // value from 32 high bits. The "_1" types add a minimum.
                const bool five = type == TensorType::q5_0 || type == TensorType::q5_1;
                const bool hasMin = type == TensorType::q4_1 || type == TensorType::q5_1;
                const V m = S::set1(hasMin ? S::halfToFloat(u16(src + 2)) : 0.0f);
                const std::byte* after = src + (hasMin ? 4 : 2);
                const VI high = S::set1i(five ? int(u32(after)) : 0);
                const VI offset = S::set1i(hasMin ? 0 : five ? 16 : 8);
                const std::byte* q = after + (five ? 4 : 0);
                for (int p = 0; p < 16; p += kW) {
                    const VI b = S::loadU8(q + p);
                    const VI lane = S::addi(S::iota(), S::set1i(p));
                    const VI fifthLo = S::slli(S::andi(S::srlv(high, lane), 1), 4);
                    const VI fifthHi = S::slli(S::andi(S::srlv(high, S::addi(lane, S::set1i(16))), 1), 4);
                    V lo = S::mul(S::toFloat(S::subi(S::addi(S::andi(b, 15), fifthLo), offset)), d);
                    V hi = S::mul(S::toFloat(S::subi(S::addi(S::srli(b, 4), fifthHi), offset)), d);
                    if (hasMin) {
                        lo = S::add(lo, m);
                        hi = S::add(hi, m);
                    }
                    S::store(dst + p, lo);
                    S::store(dst + 16 + p, hi);
                }
                return;
            }
            default:
                return;
        }
    }

    static void dequantizeRow(TensorType type, const std::byte* src, float* dst, int count) {
        if (type == TensorType::f32) {
            std::memcpy(dst, src, std::size_t(count) * sizeof(float));
            return;
        }
        if (type == TensorType::f16) {
            const auto* h = reinterpret_cast<const std::uint16_t*>(src);
            int k = 0;
            for (; k + kW <= count; k += kW) S::store(dst + k, S::halves(h + k));
            if (k < count) S::storeFirst(dst + k, S::halvesFirst(h + k, count - k), count - k);
            return;
        }
        const int bytes = storedBlockBytes(type);
        for (int b = 0; b < count / 32; ++b) dequantizeBlock(type, src + std::size_t(b) * std::size_t(bytes), dst + 32 * b);
    }

    // ---- matrix products ---------------------------------------------------

    // WeightRows::row, written out: an inline function of a shared header,
    // emitted here, could be linked in for callers on any processor.
    static const std::byte* storedRow(const WeightRows& w, int r) { return w.data + std::size_t(r) * w.rowBytes; }

    static const std::byte* rowAt(const WeightRows& w, int row, int k0) {
        if (w.type == TensorType::f32) return storedRow(w, row) + std::size_t(k0) * 4;
        if (w.type == TensorType::f16) return storedRow(w, row) + std::size_t(k0) * 2;
        return storedRow(w, row) + std::size_t(k0 / 32) * std::size_t(storedBlockBytes(w.type));
    }

    static void packB(const WeightRows& w, int n0, int k0, int kc, float* dst) {
        alignas(64) float rows[kNr][kMaxPackDepth];
        for (int j = 0; j < kNr; ++j) {
            if (n0 + j < w.rows) {
                dequantizeRow(w.type, rowAt(w, n0 + j, k0), rows[j], kc);
            } else {
                for (int k = 0; k < kc; ++k) rows[j][k] = 0.0f;
            }
        }
        for (int k = 0; k < kc; ++k) {
            float* out = dst + k * kNr;
            for (int j = 0; j < kNr; ++j) out[j] = rows[j][k];
        }
    }

    // Value-major, so the stores run contiguously and the reads stream along
    // at most kMr rows at once.
    static void packA(const float* a, std::size_t lda, int rows, int kc, float* dst) {
        if (rows == kMr) {
            const float* in[kMr];
            for (int i = 0; i < kMr; ++i) in[i] = a + std::size_t(i) * lda;
            for (int k = 0; k < kc; ++k) {
                for (int i = 0; i < kMr; ++i) dst[k * kMr + i] = in[i][k];
            }
            return;
        }
        for (int k = 0; k < kc; ++k) {
            for (int i = 0; i < kMr; ++i) dst[k * kMr + i] = i < rows ? a[std::size_t(i) * lda + std::size_t(k)] : 0.0f;
        }
    }

    static void microKernel(int kc, const float* ap, const float* bp, float* c, std::size_t ldc, int rows, int cols,
                            bool accumulate) {
        V acc[kMr][kNv];
        for (int i = 0; i < kMr; ++i) {
            for (int v = 0; v < kNv; ++v) acc[i][v] = S::zero();
        }
        for (int k = 0; k < kc; ++k) {
            V b[kNv];
            for (int v = 0; v < kNv; ++v) b[v] = S::load(bp + k * kNr + v * kW);
            const float* a = ap + k * kMr;
            for (int i = 0; i < kMr; ++i) {
                const V ai = S::set1(a[i]);
                for (int v = 0; v < kNv; ++v) acc[i][v] = S::fma(ai, b[v], acc[i][v]);
            }
        }
        for (int i = 0; i < rows; ++i) storeTileRow<kNv>(c + std::size_t(i) * ldc, acc[i], cols, accumulate);
    }

    // One row of a micro-tile, N vectors, to the first `cols` values of
    // `out` (added to them when `accumulate`).
    template <int N>
    static void storeTileRow(float* out, const V* sums, int cols, bool accumulate) {
        for (int v = 0; v < N; ++v) {
            const int left = cols - v * kW;
            if (left <= 0) break;
            float* o = out + v * kW;
            if (left >= kW) {
                S::store(o, accumulate ? S::add(S::load(o), sums[v]) : sums[v]);
            } else {
                S::storeFirst(o, accumulate ? S::add(S::loadFirst(o, left), sums[v]) : sums[v], left);
            }
        }
    }

    // Dot products of R rows of x with one stored row of `cols` values.
    template <int R>
    static void dotRow(const WeightRows& w, int n, const float* x, std::size_t ldx, float* y, std::size_t ldy) {
        const int cols = w.cols;
        const std::byte* row = storedRow(w, n);
        V acc[R][2];
        for (int m = 0; m < R; ++m) acc[m][0] = acc[m][1] = S::zero();
        auto step = [&](const V wv, int k, int slot) {
            for (int m = 0; m < R; ++m) acc[m][slot] = S::fma(S::load(x + std::size_t(m) * ldx + std::size_t(k)), wv, acc[m][slot]);
        };
        int k = 0;
        // Whole vectors two at a time, then one, then the masked rest;
        // `load(k)` and `loadFirst(k, n)` read the stored values at k.
        auto stream = [&](auto load, auto loadFirst) {
            for (; k + 2 * kW <= cols; k += 2 * kW) {
                step(load(k), k, 0);
                step(load(k + kW), k + kW, 1);
            }
            for (; k + kW <= cols; k += kW) step(load(k), k, 0);
            if (k < cols) {
                const V wv = loadFirst(k, cols - k);
                for (int m = 0; m < R; ++m) {
                    acc[m][1] = S::fma(S::loadFirst(x + std::size_t(m) * ldx + std::size_t(k), cols - k), wv, acc[m][1]);
                }
            }
        };
        if (w.type == TensorType::f32) {
            const auto* f = reinterpret_cast<const float*>(row);
            stream([&](int at) { return S::load(f + at); }, [&](int at, int count) { return S::loadFirst(f + at, count); });
        } else if (w.type == TensorType::f16) {
            const auto* h = reinterpret_cast<const std::uint16_t*>(row);
            stream([&](int at) { return S::halves(h + at); },
                   [&](int at, int count) { return S::halvesFirst(h + at, count); });
        } else {
            alignas(64) float block[32] = {};
            const int bytes = storedBlockBytes(w.type);
            for (; k < cols; k += 32, row += bytes) {
                dequantizeBlock(w.type, row, block);
                for (int p = 0; p < 32; p += kW) step(S::load(block + p), k + p, (p / kW) & 1);
            }
        }
        for (int m = 0; m < R; ++m) y[std::size_t(m) * ldy + std::size_t(n)] = S::sum(S::add(acc[m][0], acc[m][1]));
    }

    static void gemv(const WeightRows& w, int n0, int n1, const float* x, std::size_t ldx, int rows, float* y,
                     std::size_t ldy) {
        for (int m0 = 0; m0 < rows; m0 += 4) {
            const float* xm = x + std::size_t(m0) * ldx;
            float* ym = y + std::size_t(m0) * ldy;
            switch (smaller(4, rows - m0)) {
                case 1: for (int n = n0; n < n1; ++n) dotRow<1>(w, n, xm, ldx, ym, ldy); break;
                case 2: for (int n = n0; n < n1; ++n) dotRow<2>(w, n, xm, ldx, ym, ldy); break;
                case 3: for (int n = n0; n < n1; ++n) dotRow<3>(w, n, xm, ldx, ym, ldy); break;
                default: for (int n = n0; n < n1; ++n) dotRow<4>(w, n, xm, ldx, ym, ldy); break;
            }
        }
    }

    // Eight vectors of outputs stay in registers while every row of W passes.
    static void gemvTransposed(const WeightRows& w, const float* x, float* y) {
        constexpr int kVectors = 8;
        constexpr int kBlock = kVectors * kW;
        alignas(64) float values[kBlock] = {};
        for (int j0 = 0; j0 < w.cols; j0 += kBlock) {
            const int width = smaller(kBlock, w.cols - j0);
            const int full = width / kW;
            const int tail = width % kW;
            V acc[kVectors];
            for (int v = 0; v < kVectors; ++v) acc[v] = S::zero();
            for (int k = 0; k < w.rows; ++k) {
                const V xk = S::set1(x[k]);
                const std::byte* row = rowAt(w, k, j0);
                if (w.type == TensorType::f16) {
                    const auto* h = reinterpret_cast<const std::uint16_t*>(row);
                    for (int v = 0; v < kVectors; ++v) {
                        if (v < full) acc[v] = S::fma(xk, S::halves(h + v * kW), acc[v]);
                    }
                    if (tail) acc[full] = S::fma(xk, S::halvesFirst(h + full * kW, tail), acc[full]);
                    continue;
                }
                const float* f = reinterpret_cast<const float*>(row);
                if (w.type != TensorType::f32) {
                    dequantizeRow(w.type, row, values, width);
                    f = values;
                }
                for (int v = 0; v < kVectors; ++v) {
                    if (v < full) acc[v] = S::fma(xk, S::load(f + v * kW), acc[v]);
                }
                if (tail) acc[full] = S::fma(xk, S::loadFirst(f + full * kW, tail), acc[full]);
            }
            for (int v = 0; v < kVectors; ++v) {
                if (v < full) S::store(y + j0 + v * kW, acc[v]);
            }
            if (tail) S::storeFirst(y + j0 + full * kW, acc[full], tail);
        }
    }

    // ---- element-wise functions -------------------------------------------

    // e^x to about 1e-7 relative; 0 below the smallest normal result.
    static V exp(V x) {
        x = S::min(x, S::set1(88.3762626647949f));
        const V n = S::toFloat(S::roundToInt(S::mul(x, S::set1(1.44269504088896341f))));
        V r = S::sub(x, S::mul(n, S::set1(0.693359375f)));
        r = S::sub(r, S::mul(n, S::set1(-2.12194440e-4f)));
        V p = S::set1(1.0f / 5040);
        p = S::fma(p, r, S::set1(1.0f / 720));
        p = S::fma(p, r, S::set1(1.0f / 120));
        p = S::fma(p, r, S::set1(1.0f / 24));
        p = S::fma(p, r, S::set1(1.0f / 6));
        p = S::fma(p, r, S::set1(0.5f));
        p = S::fma(p, r, S::set1(1.0f));
        p = S::fma(p, r, S::set1(1.0f));
        const V scale = S::bitsToFloat(S::slli(S::addi(S::roundToInt(n), S::set1i(127)), 23));
        return S::selectBelow(S::mul(p, scale), x, -87.33f);
    }

    // erf by Abramowitz and Stegun 7.1.26 (absolute error below 1.5e-7).
    static V erf(V x) {
        const V a = S::abs(x);
        const V t = S::div(S::set1(1.0f), S::fma(a, S::set1(0.3275911f), S::set1(1.0f)));
        V p = S::set1(1.061405429f);
        p = S::fma(p, t, S::set1(-1.453152027f));
        p = S::fma(p, t, S::set1(1.421413741f));
        p = S::fma(p, t, S::set1(-0.284496736f));
        p = S::fma(p, t, S::set1(0.254829592f));
        p = S::mul(p, t);
        const V e = S::sub(S::set1(1.0f), S::mul(p, exp(S::sub(S::zero(), S::mul(a, a)))));
        return S::copySign(e, x);
    }

    static V gelu(V v) {
        return S::mul(S::mul(S::set1(0.5f), v), S::add(S::set1(1.0f), erf(S::mul(v, S::set1(0.70710678118654752f)))));
    }

    static void biasGelu(float* x, const float* bias, int n, bool gelu) {
        auto apply = [&](V v, const float* b, int count) {
            if (b) v = S::add(v, count == kW ? S::load(b) : S::loadFirst(b, count));
            return gelu ? Kernels::gelu(v) : v;
        };
        int i = 0;
        for (; i + kW <= n; i += kW) S::store(x + i, apply(S::load(x + i), bias ? bias + i : nullptr, kW));
        if (i < n) S::storeFirst(x + i, apply(S::loadFirst(x + i, n - i), bias ? bias + i : nullptr, n - i), n - i);
    }

    static void layerNorm(const float* x, float* y, int n, const float* weight, const float* bias) {
        V sum = S::zero();
        int i = 0;
        for (; i + kW <= n; i += kW) sum = S::add(sum, S::load(x + i));
        if (i < n) sum = S::add(sum, S::loadFirst(x + i, n - i));
        const float mean = S::sum(sum) / float(n);
        const V meanV = S::set1(mean);
        V squares = S::zero();
        for (i = 0; i + kW <= n; i += kW) {
            const V d = S::sub(S::load(x + i), meanV);
            squares = S::fma(d, d, squares);
        }
        float tail = 0;
        for (; i < n; ++i) tail += (x[i] - mean) * (x[i] - mean);
        const float variance = (S::sum(squares) + tail) / float(n);
        const V inv = S::set1(1.0f / S::sqrt(variance + kLayerNormEpsilon));
        for (i = 0; i + kW <= n; i += kW) {
            const V v = S::mul(S::sub(S::load(x + i), meanV), inv);
            S::store(y + i, S::add(S::mul(v, S::load(weight + i)), S::load(bias + i)));
        }
        for (; i < n; ++i) y[i] = (x[i] - mean) * (1.0f / S::sqrt(variance + kLayerNormEpsilon)) * weight[i] + bias[i];
    }

    static void softmax(float* x, int n, float scale) {
        const V s = S::set1(scale);
        V maxV = S::set1(-__builtin_inff());
        int i = 0;
        for (; i + kW <= n; i += kW) maxV = S::max(maxV, S::mul(S::load(x + i), s));
        float max = S::maxOf(maxV);
        for (; i < n; ++i) max = max > x[i] * scale ? max : x[i] * scale;
        if (max == -__builtin_inff()) max = 0;  // a fully masked row gives zeros
        const V maxB = S::set1(max);
        V sum = S::zero();
        for (i = 0; i + kW <= n; i += kW) {
            const V e = exp(S::sub(S::mul(S::load(x + i), s), maxB));
            S::store(x + i, e);
            sum = S::add(sum, e);
        }
        if (i < n) {
            const V e = exp(S::sub(S::mul(S::loadFirst(x + i, n - i), s), maxB));
            S::storeFirst(x + i, e, n - i);
            sum = S::add(sum, S::loadFirst(x + i, n - i));
        }
        const float total = S::sum(sum);
        const V inv = S::set1(total > 0 ? 1.0f / total : 0.0f);
        for (i = 0; i + kW <= n; i += kW) S::store(x + i, S::mul(S::load(x + i), inv));
        if (i < n) S::storeFirst(x + i, S::mul(S::loadFirst(x + i, n - i), inv), n - i);
    }

    static void toHalf(const float* src, std::uint16_t* dst, int n) {
        int i = 0;
        for (; i + kW <= n; i += kW) S::toHalves(S::load(src + i), dst + i);
        for (; i < n; ++i) dst[i] = S::floatToHalf(src[i]);
    }

    static KernelTable table(const char* name) {
        return {name, kMr,       kNr,       packB,   packA,  microKernel, gemv, gemvTransposed, dequantizeRow, biasGelu,
                layerNorm, softmax, toHalf, {}};
    }
};

}  // namespace wordlark::engine::simd
