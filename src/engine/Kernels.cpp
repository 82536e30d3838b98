#include "engine/Kernels.h"

#include "common/Log.h"
#include "engine/CpuFeatures.h"
#include "engine/KernelLevelTables.h"

#include <cstdlib>
#include <string_view>

namespace wordlark::engine {
namespace {

bool runsAvx2(const CpuFeatures& f) { return f.avx && f.avx2 && f.fma && f.f16c; }
bool runsAvx2Vnni(const CpuFeatures& f) { return runsAvx2(f) && f.avxvnni; }
bool runsAvx512(const CpuFeatures& f) { return runsAvx2(f) && f.avx512f && f.avx512bw && f.avx512vl; }
bool runsAvx512Vnni(const CpuFeatures& f) { return runsAvx512(f) && f.avx512vnni; }

}  // namespace

const std::vector<KernelLevel>& vectorKernelLevels() {
    // Plain data: building it runs nothing of the level files.
    static const std::vector<KernelLevel> levels{
        {"avx2", "AVX2, FMA and F16C", &runsAvx2, &avx2Kernels},
        {"avx2-vnni", "AVX2, FMA, F16C and AVX-VNNI", &runsAvx2Vnni, &avx2VnniKernels},
        {"avx512", "AVX-512 F, BW and VL with AVX2, FMA and F16C", &runsAvx512, &avx512Kernels},
        {"avx512-vnni", "AVX-512 F, BW, VL and VNNI with AVX2, FMA and F16C", &runsAvx512Vnni, &avx512VnniKernels},
    };
    return levels;
}

std::vector<KernelLevelState> kernelLevels(const CpuFeatures& features, const std::vector<KernelLevel>& levels) {
    std::vector<KernelLevelState> out{{portableKernels().name, &portableKernels(), ""}};
    for (const KernelLevel& level : levels) {
        // The processor first: the table function itself is built for the level.
        if (!level.runsOn(features)) {
            out.push_back({level.name, nullptr, concat("the processor lacks ", level.requirement)});
        } else if (const KernelTable* table = level.table()) {
            out.push_back({level.name, table, ""});
        } else {
            out.push_back({level.name, nullptr, "this build has no such kernels"});
        }
    }
    return out;
}

std::vector<KernelLevelState> kernelLevels() { return kernelLevels(CpuFeatures::current(), vectorKernelLevels()); }

std::vector<const KernelTable*> runnableKernels() {
    std::vector<const KernelTable*> out;
    for (const KernelLevelState& level : kernelLevels()) {
        if (level.table) out.push_back(level.table);
    }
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
