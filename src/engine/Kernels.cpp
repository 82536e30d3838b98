#include "engine/Kernels.h"

#include "engine/CpuFeatures.h"

namespace wordlark::engine {
namespace {

bool canRunAvx2(const CpuFeatures& f) { return f.avx2 && f.fma && f.f16c; }
bool canRunAvx512(const CpuFeatures& f) { return canRunAvx2(f) && f.avx512f && f.avx512bw && f.avx512vl; }

}  // namespace

std::vector<const KernelTable*> runnableKernels() {
    const CpuFeatures& f = CpuFeatures::current();
    std::vector<const KernelTable*> out{&portableKernels()};
    if (avx2Kernels() && canRunAvx2(f)) out.push_back(avx2Kernels());
    if (avx512Kernels() && canRunAvx512(f)) out.push_back(avx512Kernels());
    return out;
}

const KernelTable& activeKernels() {
    static const KernelTable& chosen = *runnableKernels().back();
    return chosen;
}

}  // namespace wordlark::engine
