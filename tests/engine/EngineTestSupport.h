#pragma once
// Helpers shared by the engine tests.

#include "engine/Model.h"
#include "engine/ModelFile.h"
#include "engine/Vocabulary.h"
#include "support/SyntheticModel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace wordlark::engine::testing {

using wordlark::testing::makeSyntheticModel;
using wordlark::testing::SyntheticModelSpec;

inline std::vector<std::byte> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::byte> out(raw.size());
    std::memcpy(out.data(), raw.data(), raw.size());
    return out;
}

// The real vocabulary of the multilingual or English-only models.
inline const Vocabulary& realVocabulary(bool multilingual = true) {
    auto load = [](const char* name) {
        const auto bytes = readBytes(std::string(WORDLARK_SHARED_DIR) + "/engine/" + name);
        auto parsed = parseModelFile(bytes);
        return *Vocabulary::create(parsed->hparams.nVocab, parsed->tokens);
    };
    static const Vocabulary english = load("vocab-mel-english.ggml.bin");
    static const Vocabulary multi = load("vocab-mel-multilingual.ggml.bin");
    return multilingual ? multi : english;
}

inline std::shared_ptr<const Model> loadSynthetic(const SyntheticModelSpec& spec) {
    auto model = Model::loadBytes(makeSyntheticModel(spec).bytes);
    EXPECT_TRUE(model.ok()) << (model.ok() ? "" : model.error());
    return model.ok() ? *model : nullptr;
}

inline std::vector<float> noise(std::size_t n, float amplitude, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> d(-amplitude, amplitude);
    std::vector<float> v(n);
    for (float& x : v) x = d(random);
    return v;
}

// The token whose bytes are exactly `text`.
inline int tokenFor(const Vocabulary& v, std::string_view text) {
    for (int t = 0; t < v.endOfText(); ++t) {
        if (v.bytes(t) == text) return t;
    }
    ADD_FAILURE() << "no token for '" << text << "'";
    return -1;
}

}  // namespace wordlark::engine::testing
