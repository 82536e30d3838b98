#include "engine/Kernels.h"

namespace wordlark::engine {

const KernelTable* avx2Kernels() { return nullptr; }

}  // namespace wordlark::engine
