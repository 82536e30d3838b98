/*
 * Supplies the engine tests with vocabularies, models and audio. Vocabularies come in two kinds:
 * real ones parsed from a model file's head, which may be missing, and made-up ones that need no
 * file. Both are kept in function-local statics, so tests share them by reference. Synthetic
 * models are built in memory and loaded anew on each call.
 */
#pragma once
// Helpers shared by the engine tests.

#include "engine/Model.h"
#include "engine/ModelFile.h"
#include "engine/Vocabulary.h"
#include "support/EngineData.h"
#include "support/SyntheticModel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace wordlark::engine::testing {

using wordlark::testing::makeSyntheticModel;
using wordlark::testing::SyntheticModelSpec;

// A file that cannot be opened gives an empty vector. The extra parentheses around the first
// iterator keep the line from being read as a function declaration.
inline std::vector<std::byte> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::byte> out(raw.size());
    std::memcpy(out.data(), raw.data(), raw.size());
    return out;
}

// The real vocabulary of the multilingual or English-only models. Only for
// tests that start with WORDLARK_NEEDS_REAL_VOCABULARY.
inline const Vocabulary& realVocabulary(bool multilingual = true) {
    // Throwing inside a static's initialiser leaves that static unset, so a later call tries
    // again.
    auto load = [](wordlark::testing::EngineHead head) {
        const std::vector<std::byte>* bytes = wordlark::testing::engineHead(head);
        if (!bytes) throw std::runtime_error(wordlark::testing::engineHeadMissing(head));
        auto parsed = parseModelFile(*bytes);
        return *Vocabulary::create(parsed->hparams.nVocab, parsed->tokens);
    };
    // Separate statics, so a test that needs one layout does not fail for lack of the other.
    if (multilingual) {
        static const Vocabulary multi = load(wordlark::testing::EngineHead::multilingual);
        return multi;
    }
    static const Vocabulary english = load(wordlark::testing::EngineHead::english);
    return english;
}

// Skips the test unless both real vocabularies (multilingual and English-only) can be read.
#define WORDLARK_NEEDS_REAL_VOCABULARY()                                           \
    do {                                                                           \
        WORDLARK_NEEDS_ENGINE_HEAD(::wordlark::testing::EngineHead::multilingual); \
        WORDLARK_NEEDS_ENGINE_HEAD(::wordlark::testing::EngineHead::english);      \
    } while (false)

// The made-up vocabulary of synthetic models (syntheticTokens()) in the
// multilingual or English-only layout.
inline const Vocabulary& syntheticVocabulary(bool multilingual = true) {
    // Both take the same token list; the count alone, 51865 or 51864, selects the layout.
    static const Vocabulary multi = *Vocabulary::create(51865, wordlark::testing::syntheticTokens());
    static const Vocabulary english = *Vocabulary::create(51864, wordlark::testing::syntheticTokens());
    return multilingual ? multi : english;
}

// A failed load is recorded and gives null, but does not stop the test.
inline std::shared_ptr<const Model> loadSynthetic(const SyntheticModelSpec& spec) {
    auto model = Model::loadBytes(makeSyntheticModel(spec).bytes);
    EXPECT_TRUE(model.ok()) << (model.ok() ? "" : model.error());
    return model.ok() ? *model : nullptr;
}

// A given seed repeats the same samples within one build; the standard leaves the distribution's
// exact output to the library.
inline std::vector<float> noise(std::size_t n, float amplitude, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> d(-amplitude, amplitude);
    std::vector<float> v(n);
    for (float& x : v) x = d(random);
    return v;
}

// The token whose bytes are exactly `text`.
inline int tokenFor(const Vocabulary& v, std::string_view text) {
    // Looks at ids below end-of-text only and returns the lowest match.
    for (int t = 0; t < v.endOfText(); ++t) {
        if (v.bytes(t) == text) return t;
    }
    ADD_FAILURE() << "no token for '" << text << "'";
    return -1;
}

}  // namespace wordlark::engine::testing
