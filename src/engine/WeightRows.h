#pragma once
// A matrix of `rows` rows with `cols` values each, stored in one tensor type,
// read in place (usually straight from the mapped model file). Rows follow
// each other `rowBytes` apart; quantized rows hold cols / 32 whole blocks.

#include "engine/TensorType.h"

#include <cstddef>

namespace wordlark::engine {

struct WeightRows {
    const std::byte* data = nullptr;
    TensorType type = TensorType::f32;
    int rows = 0;
    int cols = 0;
    std::size_t rowBytes = 0;

    const std::byte* row(int r) const { return data + std::size_t(r) * rowBytes; }

    // A view of f32 values with a row stride counted in floats.
    static WeightRows ofFloats(const float* values, int rows, int cols, std::size_t stride) {
        return {reinterpret_cast<const std::byte*>(values), TensorType::f32, rows, cols, stride * sizeof(float)};
    }
    // Rows [first, first + count) of this matrix.
    WeightRows rowRange(int first, int count) const { return {row(first), type, count, cols, rowBytes}; }
};

}  // namespace wordlark::engine
