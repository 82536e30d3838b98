// The AVX-512 kernels with AVX-512 VNNI integer products; this file alone
// is compiled with those instructions enabled. vpdpbusd multiplies unsigned
// bytes by signed ones, four to a 32-bit lane: A is stored with 128 added.

#include "engine/KernelLevelTables.h"

#if defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512VL__) && defined(__AVX512VNNI__) && \
    defined(__F16C__) && defined(__FMA__)

#include "engine/KernelsAvx512Ops.h"
#include "engine/KernelsInt8Simd.h"

namespace wordlark::engine {
namespace {

struct Avx512Vnni : Avx512 {
    static constexpr int kQMr = 6;
    static constexpr int kQNv = 2;
    static constexpr bool kUnsignedA = true;
    static constexpr bool kUnsignedSmallCodes = true;
    static constexpr bool kPairs16 = false;  // four-byte sums straight into 32 bits
    static VI loadVI(const std::byte* p) { return _mm512_loadu_si512(p); }
    static void storeVI(std::int32_t* p, VI v) { _mm512_storeu_si512(p, v); }
    static VI broadcast32(std::int32_t v) { return _mm512_set1_epi32(v); }
    static VI dot4(VI acc, VI a, VI b) { return _mm512_dpbusd_epi32(acc, a, b); }
    static __m256i dot256(__m256i u, __m256i s) { return _mm256_dpbusd_epi32(_mm256_setzero_si256(), u, s); }
};

}  // namespace

const KernelTable* avx512VnniKernels() {
    const KernelTable* floats = avx512Kernels();
    if (!floats) return nullptr;
    static const KernelTable table = [floats] {
        KernelTable t = *floats;
        t.name = "avx512-vnni";
        t.int8 = simd::Int8Kernels<Avx512Vnni>::table("avx512-vnni");
        return t;
    }();
    return &table;
}

}  // namespace wordlark::engine

#else

namespace wordlark::engine {

const KernelTable* avx512VnniKernels() { return nullptr; }

}  // namespace wordlark::engine

#endif
