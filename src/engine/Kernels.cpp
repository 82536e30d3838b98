#include "engine/Kernels.h"

#include "common/Log.h"
#include "engine/CpuFeatures.h"

#include <cstdlib>
#include <string_view>

namespace wordlark::engine {
namespace {

bool canRunAvx2(const CpuFeatures& f) { return f.avx2 && f.fma && f.f16c; }
bool canRunAvx512(const CpuFeatures& f) { return canRunAvx2(f) && f.avx512f && f.avx512bw && f.avx512vl; }

}  // namespace

std::vector<const KernelTable*> runnableKernels() {
    const CpuFeatures& f = CpuFeatures::current();
    std::vector<const KernelTable*> out{&portableKernels()};
    if (avx2Kernels() && canRunAvx2(f)) out.push_back(avx2Kernels());
    if (avx2VnniKernels() && canRunAvx2(f) && f.avxvnni) out.push_back(avx2VnniKernels());
    if (avx512Kernels() && canRunAvx512(f)) out.push_back(avx512Kernels());
    if (avx512VnniKernels() && canRunAvx512(f) && f.avx512vnni) out.push_back(avx512VnniKernels());
    return out;
}

KernelChoice chooseKernels(const std::vector<const KernelTable*>& runnable, const char* request) {
    const KernelTable* best = runnable.back();
    if (!request || !*request) return {best, concat(best->name, " kernels")};
    for (const KernelTable* table : runnable) {
        if (std::string_view(table->name) == request) {
            return {table, concat(table->name, " kernels (chosen by ", kKernelsVariable, ")")};
        }
    }
    return {best, concat(best->name, " kernels (", kKernelsVariable, "=", request,
                         " is not a kernel set this processor runs)")};
}

const KernelChoice& activeKernelChoice() {
    static const KernelChoice chosen = chooseKernels(runnableKernels(), std::getenv(kKernelsVariable));
    return chosen;
}

const KernelTable& activeKernels() { return *activeKernelChoice().table; }

}  // namespace wordlark::engine
