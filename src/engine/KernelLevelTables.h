#pragma once
// The table functions of the vector levels, each defined in a file compiled
// for that level's instructions (KernelsAvx2.cpp …). Calling one on a
// processor without those instructions may fault inside the call, so only
// kernelLevels() (Kernels.cpp) calls them, after the processor check, and
// the level files call each other only for levels their own one includes.
// Each answers null in a build without the level.

#include "engine/Kernels.h"

namespace wordlark::engine {

const KernelTable* avx2Kernels();
const KernelTable* avx2VnniKernels();
const KernelTable* avx512Kernels();
const KernelTable* avx512VnniKernels();

}  // namespace wordlark::engine
