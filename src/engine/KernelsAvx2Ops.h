/*
 * Gives the kernel templates one set of static functions over eight 32-bit lanes, so the same
 * algorithm text compiles to 256-bit code. The struct holds no state: it is passed as a template
 * argument, and the integer-product structs derive from it and add their byte operations. Data
 * enters through the loads, which widen half floats or bytes to 32-bit lanes, is worked on as V or
 * VI, and leaves through the stores or the horizontal reductions. Loads and stores take pointers
 * of any alignment.
 */
#pragma once
// The AVX2 + FMA + F16C vector operations of KernelsSimd.h, shared by the
// files compiled for AVX2 (KernelsAvx2.cpp, KernelsAvxVnni.cpp). Include
// only from those: the struct lives in an unnamed namespace, so each file
// gets its own copy, compiled with its own flags.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace wordlark::engine {
namespace {

// Float micro-tiles of 6 rows × 16 columns keep 12 of the 16 vector
// registers as accumulators.
struct Avx2 {
    using V = __m256;
    using VI = __m256i;
    // The int8 code walks blocks of 32 values in steps of this width, so it has to divide 32.
    static constexpr int kWidth = 8;
    static constexpr int kMr = 6;
    // Two vectors of kWidth columns, hence 6 × 2 = 12 accumulators.
    static constexpr int kNr = 16;

    // Lane i is all ones where n > i: n = 3 sets lanes 0, 1 and 2, n <= 0 sets none, and n >= 8
    // sets all.
    static VI firstMask(int n) { return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), iota()); }

    static V zero() { return _mm256_setzero_ps(); }
    static V set1(float v) { return _mm256_set1_ps(v); }
    static V load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, V v) { _mm256_storeu_ps(p, v); }
    // Lanes from n on are not read and come back as zero, so a row's tail can be loaded without
    // touching memory past its end.
    static V loadFirst(const float* p, int n) { return _mm256_maskload_ps(p, firstMask(n)); }
    static void storeFirst(float* p, V v, int n) { _mm256_maskstore_ps(p, firstMask(n), v); }
    static V add(V a, V b) { return _mm256_add_ps(a, b); }
    static V sub(V a, V b) { return _mm256_sub_ps(a, b); }
    static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
    static V div(V a, V b) { return _mm256_div_ps(a, b); }
    static V fma(V a, V b, V c) { return _mm256_fmadd_ps(a, b, c); }
    // When either operand is NaN the instruction returns b, so operand order matters; min does the
    // same.
    static V max(V a, V b) { return _mm256_max_ps(a, b); }
    static V min(V a, V b) { return _mm256_min_ps(a, b); }
    // -0.0f has only the sign bit set, so and-not clears the sign and keeps the rest.
    static V abs(V a) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a); }
    static V copySign(V magnitude, V sign) {
        const V signBit = _mm256_set1_ps(-0.0f);
        return _mm256_or_ps(_mm256_andnot_ps(signBit, magnitude), _mm256_and_ps(signBit, sign));
    }
    // Follows the current rounding mode, by default nearest with ties to even: 2.5 gives 2.
    static VI roundToInt(V a) { return _mm256_cvtps_epi32(a); }
    // Folds 8 lanes to 4, 2 and 1: 1..8 becomes 6 8 10 12, then 16 20, then 36. Rounding can
    // differ from adding in order.
    static float sum(V a) {
        __m128 s = _mm_add_ps(_mm256_castps256_ps128(a), _mm256_extractf128_ps(a, 1));
        s = _mm_add_ps(s, _mm_movehl_ps(s, s));
        s = _mm_add_ss(s, _mm_movehdup_ps(s));
        return _mm_cvtss_f32(s);
    }
    static float maxOf(V a) {
        __m128 s = _mm_max_ps(_mm256_castps256_ps128(a), _mm256_extractf128_ps(a, 1));
        s = _mm_max_ps(s, _mm_movehl_ps(s, s));
        s = _mm_max_ss(s, _mm_movehdup_ps(s));
        return _mm_cvtss_f32(s);
    }
    static float sqrt(float v) { return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(v))); }
    // Keeps value where x is not below bound and gives zero elsewhere: with bound 2, x = 1 yields
    // 0 and x = 2 yields value. The unordered compare also keeps value where x is NaN.
    static V selectBelow(V value, V x, float bound) {
        return _mm256_and_ps(value, _mm256_cmp_ps(x, _mm256_set1_ps(bound), _CMP_NLT_UQ));
    }

    static V halves(const std::uint16_t* p) { return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))); }
    // The AVX2 masked loads work on 32- and 64-bit lanes only, so the n halves go through a zeroed
    // buffer; n must lie in 0..8, and the remaining lanes become 0.0.
    static V halvesFirst(const std::uint16_t* p, int n) {
        alignas(16) std::uint16_t part[8] = {};
        std::memcpy(part, p, std::size_t(n) * 2);
        return _mm256_cvtph_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(part)));
    }
    // The rounding is fixed in the instruction, whatever the current mode; magnitudes from 65520
    // up become infinity.
    static void toHalves(V v, std::uint16_t* p) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_cvtps_ph(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    }
    static float halfToFloat(std::uint16_t h) { return _cvtsh_ss(h); }
    static std::uint16_t floatToHalf(float f) { return _cvtss_sh(f, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }

    static VI set1i(int v) { return _mm256_set1_epi32(v); }
    static VI iota() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }
    // Reads exactly 8 bytes and zero-extends them: 0xff becomes 255, where loadI8 gives -1.
    static VI loadU8(const std::byte* p) { return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))); }
    static VI loadI8(const std::byte* p) { return _mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))); }
    static VI andi(VI a, int mask) { return _mm256_and_si256(a, _mm256_set1_epi32(mask)); }
    static VI srli(VI a, int bits) { return _mm256_srli_epi32(a, bits); }
    static VI slli(VI a, int bits) { return _mm256_slli_epi32(a, bits); }
    // Each lane has its own shift count; a count of 32 or more gives 0.
    static VI srlv(VI a, VI bits) { return _mm256_srlv_epi32(a, bits); }
    static VI addi(VI a, VI b) { return _mm256_add_epi32(a, b); }
    static VI subi(VI a, VI b) { return _mm256_sub_epi32(a, b); }
    static V toFloat(VI a) { return _mm256_cvtepi32_ps(a); }
    // Reinterprets the bits without converting: 0x3f800000 becomes 1.0f, whereas toFloat would
    // convert that integer's value.
    static V bitsToFloat(VI a) { return _mm256_castsi256_ps(a); }
};

}  // namespace
}  // namespace wordlark::engine
