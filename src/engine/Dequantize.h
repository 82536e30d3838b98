#pragma once
// Scalar conversion of stored tensor values to f32: the reference for the
// vector kernels, and what the loader uses for small tensors.

#include "engine/TensorType.h"

#include <cstddef>

namespace wordlark::engine {

// Converts `count` values starting at `src` (count must be whole blocks).
void dequantize(TensorType type, const std::byte* src, float* dst, std::size_t count);

}  // namespace wordlark::engine
