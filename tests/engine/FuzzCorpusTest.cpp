// Replays the loader fuzzer's kept corpus through the fuzzer's own entry
// point, so every input it once found interesting stays harmless; and keeps
// the generator of the corpus's seeds.

#include "EngineTestSupport.h"

#include <filesystem>
#include <fstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace wordlark::engine::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(WORDLARK_SOURCE_DIR) / "fuzz/corpus/model";

TEST(ModelFuzzCorpus, EveryInputLoadsOrFailsCleanly) {
    int inputs = 0;
    for (const auto& entry : fs::directory_iterator(kCorpus)) {
        const std::vector<std::byte> bytes = readBytes(entry.path().string());
        SCOPED_TRACE(entry.path().filename().string());
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        ++inputs;
        // Whole-model seeds must stay valid, or the fuzzer starts from nothing.
        if (entry.path().filename().string().starts_with("model-")) {
            auto model = Model::loadBytes({bytes.begin() + 1, bytes.end()});
            EXPECT_TRUE(model.ok()) << (model.ok() ? "" : model.error());
        }
    }
    EXPECT_GE(inputs, 4);
}

// Writes the seeds; run by hand when the file format or the generator changes.
TEST(ModelFuzzCorpus, DISABLED_WritesFuzzSeeds) {
    auto write = [](const std::string& name, std::uint8_t mode, std::span<const std::byte> bytes) {
        std::ofstream out(kCorpus / name, std::ios::binary | std::ios::trunc);
        out.put(char(mode));
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        ASSERT_TRUE(out.good());
    };
    // Hyper-parameters and tensor records only, as the odd mode reads them.
    auto writeTensors = [&](const std::string& name, const wordlark::testing::SyntheticModel& model) {
        std::vector<std::byte> bytes(model.bytes.begin() + 4, model.bytes.begin() + 48);
        bytes.insert(bytes.end(), model.bytes.begin() + std::ptrdiff_t(model.vocabularyOffset) + 4, model.bytes.end());
        write(name, 1, bytes);
    };
    fs::create_directories(kCorpus);

    // The smallest whole models: 2-wide encoder, 1-wide decoder (the token
    // embedding alone has 51865 rows).
    SyntheticModelSpec whole;
    whole.audioState = 2;
    whole.audioHeads = 1;
    whole.textState = 1;
    whole.textHeads = 1;
    whole.textCtx = 8;
    whole.weightType = TensorType::f16;
    whole.storedTokens = 300;
    const auto model = makeSyntheticModel(whole);
    write("model-multilingual-f16", 0, model.bytes);
    write("truncated-vocabulary", 0, std::span(model.bytes).first(model.vocabularyOffset + 2000));

    // Quantized encoders; the decoder stops at the token embedding left out.
    for (auto [name, type, multilingual] : {std::tuple{"tensors-q8_0", TensorType::q8_0, true},
                                            std::tuple{"tensors-q5_1-english", TensorType::q5_1, false},
                                            std::tuple{"tensors-q4_0", TensorType::q4_0, true}}) {
        SyntheticModelSpec spec;
        spec.weightType = type;
        spec.positionType = type;
        spec.multilingual = multilingual;
        spec.textCtx = 32;
        spec.storedTokens = 0;
        spec.omit = {"decoder.token_embedding.weight"};
        writeTensors(name, makeSyntheticModel(spec));
    }
}

}  // namespace
}  // namespace wordlark::engine::testing
