// The AVX2 + FMA + F16C kernels; this file alone is compiled with those
// instructions enabled. Integer products sum pairs of byte products with
// maddubs: unsigned magnitudes of one side against bytes that carry the
// signs of both, so that no pair sum overflows 16 bits.

#include "engine/KernelLevelTables.h"

#if defined(__AVX2__) && defined(__F16C__) && defined(__FMA__)

#include "engine/KernelsAvx2Ops.h"
#include "engine/KernelsInt8Simd.h"
#include "engine/KernelsSimd.h"

namespace wordlark::engine {
namespace {

struct Avx2Maddubs : Avx2 {
    static constexpr int kQMr = 4;
    static constexpr int kQNv = 2;
    static constexpr bool kUnsignedA = false;
    static VI loadVI(const std::byte* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void storeVI(std::int32_t* p, VI v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static VI broadcast32(std::int32_t v) { return _mm256_set1_epi32(v); }
    static __m256i dot256(__m256i u, __m256i s) {
        return _mm256_madd_epi16(_mm256_maddubs_epi16(u, s), _mm256_set1_epi16(1));
    }
    // maddubs sums pairs in 16 bits: the widening madd, the second multiply
    // of every step, can then wait for several steps of small codes. Small
    // codes cannot overflow a pair with unsigned A, so their products skip
    // the sign juggling.
    static constexpr bool kUnsignedSmallCodes = true;
    static constexpr bool kPairs16 = true;
    static VI pairs16(VI a, VI b) { return _mm256_maddubs_epi16(_mm256_abs_epi8(a), _mm256_sign_epi8(b, a)); }
    static VI unsignedPairs16(VI a, VI b) { return _mm256_maddubs_epi16(a, b); }
    static VI add16(VI x, VI y) { return _mm256_add_epi16(x, y); }
    static VI widen16(VI acc, VI x) { return _mm256_add_epi32(acc, _mm256_madd_epi16(x, _mm256_set1_epi16(1))); }
    static VI dot4(VI acc, VI a, VI b) { return widen16(acc, pairs16(a, b)); }
};

}  // namespace

const KernelTable* avx2Kernels() {
    static const KernelTable table = [] {
        KernelTable t = simd::Kernels<Avx2>::table("avx2");
        t.int8 = simd::Int8Kernels<Avx2Maddubs>::table("avx2-maddubs");
        return t;
    }();
    return &table;
}

}  // namespace wordlark::engine

#else

namespace wordlark::engine {

const KernelTable* avx2Kernels() { return nullptr; }

}  // namespace wordlark::engine

#endif
