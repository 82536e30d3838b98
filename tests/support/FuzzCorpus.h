#pragma once
// Replays a fuzzer's kept corpus through the fuzzer's own entry point (the
// test executable compiles the fuzzer's source), so every input it once
// found interesting stays harmless. Header only: only executables that
// include it need the entry point.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace wordlark::testing {

// Returns how many inputs were replayed.
inline int replayFuzzCorpus(const std::filesystem::path& folder) {
    int inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        ++inputs;
    }
    return inputs;
}

}  // namespace wordlark::testing
