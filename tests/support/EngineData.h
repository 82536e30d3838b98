#pragma once
// The real engine data that some tests and benchmarks read: the heads of the
// published model files (magic, hyper-parameters, mel filter bank and the
// whole vocabulary, no tensors) and the 11-second speech recording.
//
// Most tests need none of it (synthetic models carry a made-up vocabulary
// and the filter bank our own code computes). Tests that need the real
// vocabulary's bytes look for it, in order:
//   1. the engine data beside the source tree (../shared/engine),
//   2. the folder named by $WORDLARK_ENGINE_TEST_DATA (the same file names),
//   3. a model Wordlark has downloaded ($XDG_DATA_HOME/Wordlark/Models, any
//      ggml-*.bin whose layout fits): only its head is read, never its tensors,
// and skip with engineHeadMissing()'s line when none has it. The speech
// recording is looked for in the first two places.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wordlark::testing {

enum class EngineHead {
    english,          // vocab-mel-english.ggml.bin: 51864 tokens, 80 mel bins
    multilingual,     // vocab-mel-multilingual.ggml.bin: 51865 tokens, 80 mel bins
    multilingual128,  // vocab-mel128-multilingual.ggml.bin: 51866 tokens, 128 mel bins
};

// The file name of the head in the engine data folders.
std::string engineHeadFileName(EngineHead head);

// The head's bytes, in the model file layout with no tensors; null when no
// place has it. Read once per program.
const std::vector<std::byte>* engineHead(EngineHead head);

// The lookup of engineHead() in the given places: the head's file in each
// of `folders`, then the ggml-*.bin files of `models` in name order.
std::optional<std::vector<std::byte>> findEngineHead(EngineHead head, const std::vector<std::filesystem::path>& folders,
                                                     const std::filesystem::path& models);

// A file of the engine data folders (places 1 and 2), e.g. "speech-11s.wav".
std::optional<std::filesystem::path> engineDataFile(std::string_view name);

// One line for a skipped test or benchmark: what it needs and how to give it.
std::string engineDataMissing(std::string_view file);
std::string engineHeadMissing(EngineHead head);

// Whether missing data fails the tests instead of skipping them: set
// WORDLARK_REQUIRE_ENGINE_TEST_DATA=1 where the data must be present (CI).
bool engineDataRequired();

// Reads the head of a ggml model file: everything before the tensors,
// checked as far as the layout goes. Null when the file is not one.
std::optional<std::vector<std::byte>> readModelHead(const std::filesystem::path& file);

}  // namespace wordlark::testing

// Skips the current test when the head is nowhere to be found (fails it
// when engineDataRequired()).
#define WORDLARK_NEEDS_ENGINE_HEAD(head)                                                                   \
    do {                                                                                                   \
        if (!::wordlark::testing::engineHead(head)) {                                                      \
            const std::string why = ::wordlark::testing::engineHeadMissing(head);                         \
            if (::wordlark::testing::engineDataRequired()) FAIL() << why;                                  \
            GTEST_SKIP() << why;                                                                           \
        }                                                                                                  \
    } while (false)
