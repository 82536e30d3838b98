#pragma once
// The element types of model tensors as the ggml file numbers them, with the
// byte layout of each. Quantized types store rows in blocks of 32 values:
//
//   q4_0  f16 scale d, 16 bytes of 4-bit codes q    value = (q - 8) * d
//   q4_1  f16 d, f16 minimum m, 16 bytes of codes  value = q * d + m
//   q5_0  f16 d, 32 high bits, 16 bytes of codes   value = (q - 16) * d
//   q5_1  f16 d, f16 m, 32 high bits, 16 bytes     value = q * d + m
//   q8_0  f16 d, 32 signed bytes q                 value = q * d
//
// In the 4- and 5-bit types byte j holds value j in its low nibble and value
// j + 16 in its high nibble; bit i of the 32 high bits is the fifth bit of
// value i.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace wordlark::engine {

enum class TensorType : int {
    f32 = 0,
    f16 = 1,
    q4_0 = 2,
    q4_1 = 3,
    q5_0 = 6,
    q5_1 = 7,
    q8_0 = 8,
};

inline constexpr int kQuantBlock = 32;

// The type for a number read from a file, or none when we cannot read it.
std::optional<TensorType> tensorTypeFromFile(std::int32_t value);

std::string_view tensorTypeName(TensorType type);

// Values per storage block (1 for f32/f16, 32 for quantized types).
int blockValues(TensorType type);
// Bytes per storage block.
int blockBytes(TensorType type);
bool isQuantized(TensorType type);

// Bytes taken by `values` elements (a whole number of blocks), or none when
// `values` is not a multiple of the block size.
std::optional<std::uint64_t> storageBytes(TensorType type, std::uint64_t values);

}  // namespace wordlark::engine
