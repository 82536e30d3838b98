// The AVX2 kernels with AVX-VNNI integer products; this file alone is
// compiled with those instructions enabled. vpdpbusd multiplies unsigned
// bytes by signed ones, four to a 32-bit lane: A is stored with 128 added.

#include "engine/KernelLevelTables.h"

#if defined(__AVX2__) && defined(__AVXVNNI__) && defined(__F16C__) && defined(__FMA__)

#include "engine/KernelsAvx2Ops.h"
#include "engine/KernelsInt8Simd.h"

namespace wordlark::engine {
namespace {

struct Avx2Vnni : Avx2 {
    static constexpr int kQMr = 4;
    static constexpr int kQNv = 2;
    static constexpr bool kUnsignedA = true;
    static constexpr bool kUnsignedSmallCodes = true;
    static constexpr bool kPairs16 = false;  // four-byte sums straight into 32 bits
    static VI loadVI(const std::byte* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void storeVI(std::int32_t* p, VI v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static VI broadcast32(std::int32_t v) { return _mm256_set1_epi32(v); }
    static VI dot4(VI acc, VI a, VI b) { return _mm256_dpbusd_avx_epi32(acc, a, b); }
    static __m256i dot256(__m256i u, __m256i s) { return _mm256_dpbusd_avx_epi32(_mm256_setzero_si256(), u, s); }
};

}  // namespace

const KernelTable* avx2VnniKernels() {
    const KernelTable* floats = avx2Kernels();
    if (!floats) return nullptr;
    static const KernelTable table = [floats] {
        KernelTable t = *floats;
        t.name = "avx2-vnni";
        t.int8 = simd::Int8Kernels<Avx2Vnni>::table("avx2-vnni");
        return t;
    }();
    return &table;
}

}  // namespace wordlark::engine

#else

namespace wordlark::engine {

const KernelTable* avx2VnniKernels() { return nullptr; }

}  // namespace wordlark::engine

#endif
