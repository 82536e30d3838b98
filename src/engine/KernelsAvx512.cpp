// The AVX-512 (F, BW, VL) kernels; this file alone is compiled with those
// instructions enabled. Without VNNI the integer products are the AVX2 ones.

#include "engine/KernelLevelTables.h"

#if defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512VL__) && defined(__F16C__) && defined(__FMA__)

#include "engine/KernelsAvx512Ops.h"
#include "engine/KernelsSimd.h"

namespace wordlark::engine {

const KernelTable* avx512Kernels() {
    static const KernelTable table = [] {
        KernelTable t = simd::Kernels<Avx512>::table("avx512");
        if (const KernelTable* avx2 = avx2Kernels()) t.int8 = avx2->int8;
        return t;
    }();
    return &table;
}

}  // namespace wordlark::engine

#else

namespace wordlark::engine {

const KernelTable* avx512Kernels() { return nullptr; }

}  // namespace wordlark::engine

#endif
