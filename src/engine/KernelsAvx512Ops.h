/*
 * Supplies the same static operations as the 256-bit struct, under the same names, for sixteen
 * 32-bit lanes, so kernel templates can take either as their argument. Partial loads and stores go
 * through mask registers built from a lane count instead of vector masks. There is no state; the
 * VNNI struct derives from this one and adds the integer products, while the float kernels use it
 * directly. Pointers may have any alignment.
 */
#pragma once
// The AVX-512 (F, BW, VL) vector operations of KernelsSimd.h, shared by the
// files compiled for AVX-512 (KernelsAvx512.cpp, KernelsAvx512Vnni.cpp).
// Include only from those: the struct lives in an unnamed namespace, so each
// file gets its own copy, compiled with its own flags.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace wordlark::engine {
namespace {

// Float micro-tiles of 12 rows × 32 columns keep 24 of the 32 vector
// registers as accumulators.
struct Avx512 {
    using V = __m512;
    using VI = __m512i;
    static constexpr int kWidth = 16;
    // 12 rows of kNr / kWidth = 2 vectors make the 24 accumulators.
    static constexpr int kMr = 12;
    static constexpr int kNr = 32;

    // Sets the low n bits: n = 3 gives 0b111. The shift is done in 32 bits, so a full n = 16 works
    // too: 65536 - 1 = 0xffff. n must not be negative or reach 32, where the shift is undefined.
    static __mmask16 first(int n) { return __mmask16((1u << n) - 1u); }

    static V zero() { return _mm512_setzero_ps(); }
    static V set1(float v) { return _mm512_set1_ps(v); }
    static V load(const float* p) { return _mm512_loadu_ps(p); }
    static void store(float* p, V v) { _mm512_storeu_ps(p, v); }
    // Masked-off lanes are neither read nor able to fault, and become zero.
    static V loadFirst(const float* p, int n) { return _mm512_maskz_loadu_ps(first(n), p); }
    // Memory behind the lanes from n on keeps its contents.
    static void storeFirst(float* p, V v, int n) { _mm512_mask_storeu_ps(p, first(n), v); }
    static V add(V a, V b) { return _mm512_add_ps(a, b); }
    static V sub(V a, V b) { return _mm512_sub_ps(a, b); }
    static V mul(V a, V b) { return _mm512_mul_ps(a, b); }
    static V div(V a, V b) { return _mm512_div_ps(a, b); }
    static V fma(V a, V b, V c) { return _mm512_fmadd_ps(a, b, c); }
    // As with the 256-bit form, a NaN in either operand yields b.
    static V max(V a, V b) { return _mm512_max_ps(a, b); }
    static V min(V a, V b) { return _mm512_min_ps(a, b); }
    static V abs(V a) { return _mm512_abs_ps(a); }
    // Goes through integer operations because the 512-bit float and/or instructions belong to
    // AVX-512 DQ, which the including files do not require.
    static V copySign(V magnitude, V sign) {
        const VI signBit = _mm512_set1_epi32(int(0x80000000u));
        return _mm512_castsi512_ps(_mm512_or_si512(_mm512_andnot_si512(signBit, _mm512_castps_si512(magnitude)),
                                                   _mm512_and_si512(signBit, _mm512_castps_si512(sign))));
    }
    // NaN and values outside the int32 range give 0x80000000. The int8 quantizer narrows these
    // results without clamping and relies on its scale keeping them within ±127.
    static VI roundToInt(V a) { return _mm512_cvtps_epi32(a); }
    // The order of additions is not left to right, so the last bits can differ from a plain loop
    // or from the 8-lane sum.
    static float sum(V a) { return _mm512_reduce_add_ps(a); }
    static float maxOf(V a) { return _mm512_reduce_max_ps(a); }
    static float sqrt(float v) { return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(v))); }
    // The mask is set where x >= bound or x is NaN; those lanes keep value and the others are
    // zeroed.
    static V selectBelow(V value, V x, float bound) {
        return _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(x, _mm512_set1_ps(bound), _CMP_NLT_UQ), value);
    }

    static V halves(const std::uint16_t* p) {
        return _mm512_cvtph_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    }
    // BW with VL has a masked 16-bit load, so the tail needs no buffer: halves from n on are not
    // read and convert to 0.0. n may go up to 16.
    static V halvesFirst(const std::uint16_t* p, int n) { return _mm512_cvtph_ps(_mm256_maskz_loadu_epi16(first(n), p)); }
    // Writes 16 halves, 32 bytes, whatever part of v is meaningful.
    static void toHalves(V v, std::uint16_t* p) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm512_cvtps_ph(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    }
    static float halfToFloat(std::uint16_t h) { return _cvtsh_ss(h); }
    static std::uint16_t floatToHalf(float f) { return _cvtss_sh(f, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }

    static VI set1i(int v) { return _mm512_set1_epi32(v); }
    static VI iota() { return _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15); }
    // Consumes 16 bytes, one per lane, so the caller needs that many readable at p.
    static VI loadU8(const std::byte* p) { return _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))); }
    static VI loadI8(const std::byte* p) { return _mm512_cvtepi8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))); }
    static VI andi(VI a, int mask) { return _mm512_and_si512(a, _mm512_set1_epi32(mask)); }
    // Shifts in zeros, so a negative lane does not keep its sign.
    static VI srli(VI a, int bits) { return _mm512_srli_epi32(a, unsigned(bits)); }
    static VI slli(VI a, int bits) { return _mm512_slli_epi32(a, unsigned(bits)); }
    static VI srlv(VI a, VI bits) { return _mm512_srlv_epi32(a, bits); }
    static VI addi(VI a, VI b) { return _mm512_add_epi32(a, b); }
    static VI subi(VI a, VI b) { return _mm512_sub_epi32(a, b); }
    // Integers beyond 2^24 in magnitude may be rounded, as a float has 24 significant bits.
    static V toFloat(VI a) { return _mm512_cvtepi32_ps(a); }
    static V bitsToFloat(VI a) { return _mm512_castsi512_ps(a); }
};

}  // namespace
}  // namespace wordlark::engine
