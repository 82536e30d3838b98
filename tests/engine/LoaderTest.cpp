// Loading model files: a valid synthetic file binds every tensor; damaged or
// hostile files give a readable error naming what is wrong, never a crash.

#include "EngineTestSupport.h"
#include "engine/WhisperEngine.h"
#include "support/TempDir.h"

#include <functional>

namespace wordlark::engine::testing {
namespace {

// Overwrites four bytes in the machine's byte order without changing the length. `at + 4` must not
// pass the end of the vector.
void putInt(std::vector<std::byte>& bytes, std::size_t at, std::int32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

TEST(ModelLoader, BindsEveryTensorOfAValidFile) {
    for (auto type : {TensorType::f32, TensorType::f16, TensorType::q8_0, TensorType::q5_0, TensorType::q5_1,
                      TensorType::q4_0, TensorType::q4_1}) {
        SyntheticModelSpec spec;
        spec.weightType = type;
        spec.audioLayers = 2;
        auto model = Model::loadBytes(makeSyntheticModel(spec).bytes);
        ASSERT_TRUE(model.ok()) << tensorTypeName(type) << ": " << model.error();
        const Model& m = **model;
        EXPECT_EQ(m.hparams().nAudioState, 32);
        EXPECT_EQ(m.encoderLayers().size(), 2u);
        // Only the weight type varies between the files; the dimensions checked here stay the same
        // for every type.
        EXPECT_EQ(m.tokenEmbedding().type, type);
        EXPECT_EQ(m.tokenEmbedding().rows, 51865);
        EXPECT_EQ(m.conv1().weight.cols, 240);
        // 1500 positions of 32 values each, matching nAudioState above.
        EXPECT_EQ(m.encoderPositions().size(), 1500u * 32);
        EXPECT_EQ(m.vocabulary().bytes(220), " ");
    }
}

struct Damage {
    const char* name;
    // Edits a private copy of the file. The offsets in the model still describe the undamaged
    // layout, so a case that moves bytes has to read its offset first.
    std::function<void(wordlark::testing::SyntheticModel&)> apply;
    const char* expected;  // a fragment of the error text
};

TEST(ModelLoader, ReportsWhatIsWrongWithADamagedFile) {
    // The header is a 4-byte signature and eleven 4-byte integers, so offset 4 + 4 * 3 is the
    // fourth integer, the audio head count; a state of 32 does not divide by 7 heads. A tensor
    // header holds the number of dimensions at +0, the type at +8 and the first dimension at +12.
    // For a tensor with one dimension the name starts at +16.
    const Damage cases[] = {
        {"bad magic", [](auto& m) { putInt(m.bytes, 0, 0x12345678); }, "wrong signature"},
        {"empty", [](auto& m) { m.bytes.clear(); }, "too short"},
        {"truncated header", [](auto& m) { m.bytes.resize(20); }, "ends inside the hyper-parameters"},
        {"impossible hyper-parameter", [](auto& m) { putInt(m.bytes, 4 + 4 * 3, 7); }, "n_audio_head"},
        {"truncated filters", [](auto& m) { m.bytes.resize(4 + 44 + 8 + 1000); }, "ends inside the mel filter bank"},
        {"vocabulary past the end", [](auto& m) { m.bytes.resize(m.vocabularyOffset + 5000); }, "vocabulary runs past the end"},
        {"token length past the end",
         [](auto& m) { putInt(m.bytes, m.vocabularyOffset + 4, 0x7fffffff); },
         "vocabulary runs past the end"},
        {"vocabulary larger than n_vocab", [](auto& m) { putInt(m.bytes, m.vocabularyOffset, 60000); }, "more than n_vocab"},
        {"impossible dimension",
         [](auto& m) { putInt(m.bytes, m.tensorOffsets.at("encoder.ln_post.bias") + 12, -3); },
         "impossible dimension -3"},
        {"dimension larger than the file",
         [](auto& m) { putInt(m.bytes, m.tensorOffsets.at("encoder.ln_post.bias") + 12, 0x7fffffff); },
         "larger than the whole file"},
        {"too many dimensions", [](auto& m) { putInt(m.bytes, m.tensorOffsets.at("decoder.ln.bias"), 9); }, "claims 9 dimensions"},
        {"wrong shape",
         [](auto& m) {
             // ln_post.bias claims 16 values: the file stays consistent, the shape is wrong.
             auto at = m.tensorOffsets.at("encoder.ln_post.bias");
             putInt(m.bytes, at + 12, 16);
             // Removes the second half of the data so that the next header follows directly. The
             // data starts after 16 header bytes and the 20 characters of the name; values 16 to
             // 31, four bytes each, are cut. Without this the reader would take leftover floats
             // for a tensor header and report a different error.
             m.bytes.erase(m.bytes.begin() + std::ptrdiff_t(at + 16 + 20 + 16 * 4),
                           m.bytes.begin() + std::ptrdiff_t(at + 16 + 20 + 32 * 4));
         },
         "tensor 'encoder.ln_post.bias' has dimensions [16], expected [32]"},
        {"unsupported type",
         [](auto& m) { putInt(m.bytes, m.tensorOffsets.at("decoder.ln.bias") + 8, 42); },
         "'decoder.ln.bias' has the unsupported type 42"},
        {"quantized convolution",
         [](auto& m) { putInt(m.bytes, m.tensorOffsets.at("encoder.conv1.weight") + 8, 8); },
         "not whole q8_0 blocks"},
        {"tensor data past the end", [](auto& m) { m.bytes.resize(m.bytes.size() - 3); }, "runs past the end of the file"},
        {"truncated tensor header", [](auto& m) { m.bytes.resize(m.tensorOffsets.at("decoder.ln.bias") + 6); }, "ends inside a tensor header"},
        {"duplicate tensor",
         [](auto& m) {
             // Copies everything from this tensor to the end of the file before appending it,
             // since inserting a range of a vector into itself is not allowed. The appended bytes
             // begin with a complete, valid header, so only the repeated name is wrong.
             const auto at = m.tensorOffsets.at("decoder.ln.bias");
             std::vector<std::byte> copy(m.bytes.begin() + std::ptrdiff_t(at), m.bytes.end());
             m.bytes.insert(m.bytes.end(), copy.begin(), copy.end());
         },
         "'decoder.ln.bias' appears twice"},
    };
    const auto original = makeSyntheticModel({});
    for (const Damage& c : cases) {
        // A fresh copy for each case, so that damage does not add up.
        auto model = original;
        c.apply(model);
        auto loaded = Model::loadBytes(model.bytes);
        // Fatal, because the next line reads the error, which exists only when loading failed.
        ASSERT_FALSE(loaded.ok()) << c.name;
        EXPECT_NE(loaded.error().find(c.expected), std::string::npos) << c.name << ": " << loaded.error();
    }
}

TEST(ModelLoader, NamesAMissingTensor) {
    SyntheticModelSpec spec;
    spec.omit = {"decoder.blocks.0.cross_attn.value.weight"};
    auto loaded = Model::loadBytes(makeSyntheticModel(spec).bytes);
    ASSERT_FALSE(loaded.ok());
    // The whole message is compared here, not a fragment: the tensor's full name is all a user has
    // to go on.
    EXPECT_EQ(loaded.error(), "tensor 'decoder.blocks.0.cross_attn.value.weight' is missing");
}

TEST(ModelLoader, RejectsQuantizedTensorsOfAnOlderQuantisationVersion) {
    SyntheticModelSpec spec;
    spec.weightType = TensorType::q4_0;
    auto model = makeSyntheticModel(spec);
    // Offset 44 is the eleventh and last integer of the header. It combines the quantisation
    // version and the file type as version * 1000 + type, so 1002 is version 1 with type 2.
    putInt(model.bytes, 4 + 40, 1002);
    auto loaded = Model::loadBytes(model.bytes);
    ASSERT_FALSE(loaded.ok());
    EXPECT_NE(loaded.error().find("quantisation version 1"), std::string::npos) << loaded.error();
}

TEST(ModelLoader, EveryTruncationOfTheFileIsAnError) {
    // A file cut anywhere is an error, never a crash: cuts spread over the
    // whole file and at every field of some tensor headers.
    SyntheticModelSpec spec;
    spec.weightType = TensorType::q4_0;  // a small file
    const auto model = makeSyntheticModel(spec);
    std::vector<std::size_t> cuts;
    // Cuts from 0 bytes up to 63/64 of the file. The full length is left out because that file
    // would load.
    for (std::size_t i = 0; i < 64; ++i) cuts.push_back(model.bytes.size() * i / 64);
    int n = 0;
    for (const auto& [name, at] : model.tensorOffsets) {
        // Takes tensors 0, 8, 16 and so on in the map's order, to keep the number of loads small.
        if (n++ % 8 != 0) continue;
        // A distance of 0 ends the file cleanly between two tensors. No header is damaged then,
        // and the error has to come from the tensors that are missing.
        for (std::size_t d : {0, 1, 4, 8, 12, 16, 17, 40}) cuts.push_back(at + d);
    }
    for (std::size_t cut : cuts) {
        std::vector<std::byte> bytes(model.bytes.begin(), model.bytes.begin() + std::ptrdiff_t(cut));
        EXPECT_FALSE(Model::loadBytes(std::move(bytes)).ok()) << cut;
    }
}

TEST(EngineFactory, FindsTheModelInAFolderOrTakesTheFile) {
    wordlark::testing::TempDir dir;
    const auto file = dir / "ggml-test.bin";
    wordlark::testing::writeSyntheticModel({}, file);
    // Lies inside the folder that holds the model, so the search must not climb to the parent
    // folder.
    std::filesystem::create_directory(dir / "empty");

    WhisperEngineFactory factory;
    EXPECT_TRUE(factory.create({dir.path(), {}, false, 1}).ok());
    EXPECT_TRUE(factory.create({file, {}, false, 1}).ok());

    auto none = factory.create({dir / "empty", {}, false, 1});
    ASSERT_FALSE(none.ok());
    EXPECT_NE(none.error().message.find("no ggml-*.bin model file"), std::string::npos) << none.error().message;

    // Long enough to keep the header but not the whole filter bank, as the message below states.
    // The earlier successful loads of the same path must not hide the damage.
    std::filesystem::resize_file(file, 30000);
    auto damaged = factory.create({dir.path(), {}, false, 1});
    ASSERT_FALSE(damaged.ok());
    // Names the file that was found, although the caller passed only the folder.
    EXPECT_EQ(damaged.error().message,
              "Could not load the speech model ggml-test.bin: the file ends inside the mel filter bank.");
}

}  // namespace
}  // namespace wordlark::engine::testing
