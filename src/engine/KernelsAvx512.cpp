#include "engine/Kernels.h"

namespace wordlark::engine {

const KernelTable* avx512Kernels() { return nullptr; }

}  // namespace wordlark::engine
