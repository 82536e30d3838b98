/*
 * Maps the type numbers of a file to TensorType and derives storage sizes from each type's block
 * layout. storageBytes combines blockValues and blockBytes, so these two must agree on what a
 * block is.
 */
#include "engine/TensorType.h"

namespace wordlark::engine {

// Listed case by case instead of cast, so the unused numbers 4 and 5 give none rather than an
// invalid enum value.
std::optional<TensorType> tensorTypeFromFile(std::int32_t value) {
    switch (value) {
        case 0: return TensorType::f32;
        case 1: return TensorType::f16;
        case 2: return TensorType::q4_0;
        case 3: return TensorType::q4_1;
        case 6: return TensorType::q5_0;
        case 7: return TensorType::q5_1;
        case 8: return TensorType::q8_0;
        default: return std::nullopt;
    }
}

std::string_view tensorTypeName(TensorType type) {
    switch (type) {
        case TensorType::f32: return "f32";
        case TensorType::f16: return "f16";
        case TensorType::q4_0: return "q4_0";
        case TensorType::q4_1: return "q4_1";
        case TensorType::q5_0: return "q5_0";
        case TensorType::q5_1: return "q5_1";
        case TensorType::q8_0: return "q8_0";
    }
    return "unknown";
}

int blockValues(TensorType type) { return isQuantized(type) ? kQuantBlock : 1; }

int blockBytes(TensorType type) {
    switch (type) {
        case TensorType::f32: return 4;
        case TensorType::f16: return 2;
        case TensorType::q4_0: return 2 + 16;
        case TensorType::q4_1: return 2 + 2 + 16;
        // Scale, high bits, codes: 22 bytes for 32 values.
        case TensorType::q5_0: return 2 + 4 + 16;
        case TensorType::q5_1: return 2 + 2 + 4 + 16;
        case TensorType::q8_0: return 2 + 32;
    }
    return 0;
}

// A type counts as quantized unless named here, so a new plain type must be added or it gets
// blocks of 32.
bool isQuantized(TensorType type) { return type != TensorType::f32 && type != TensorType::f16; }

std::optional<std::uint64_t> storageBytes(TensorType type, std::uint64_t values) {
    const std::uint64_t per = std::uint64_t(blockValues(type));
    if (values % per != 0) return std::nullopt;
    // 64 values of q5_0 are 2 blocks of 22 bytes, 44 in all.
    return values / per * std::uint64_t(blockBytes(type));
}

}  // namespace wordlark::engine
