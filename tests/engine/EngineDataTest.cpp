// Where the tests find the real engine data: the head of a model file (never
// its tensors), from the data folders first, then from downloaded models of
// the right layout.

#include "EngineTestSupport.h"
#include "support/TempDir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace wordlark::engine::testing {
namespace {

namespace fs = std::filesystem;
using wordlark::testing::EngineHead;
using wordlark::testing::findEngineHead;
using wordlark::testing::readModelHead;

// Truncates, so one name can be written again with shorter content, as the loop over cut files
// does. ASSERT_TRUE needs a function returning void, and when it fails it leaves this helper, not
// the calling test.
void writeFile(const fs::path& file, std::span<const std::byte> bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ASSERT_TRUE(out.good()) << file;
}

// The bytes before the first tensor.
std::vector<std::byte> headOf(const wordlark::testing::SyntheticModel& model) {
    // Takes the smallest offset instead of relying on the order in which tensors are listed. A
    // model without tensors counts as head from start to end.
    std::size_t first = model.bytes.size();
    for (const auto& [name, at] : model.tensorOffsets) first = std::min(first, at);
    return {model.bytes.begin(), model.bytes.begin() + std::ptrdiff_t(first)};
}

TEST(EngineData, ReadsTheHeadOfAModelFileAndNothingCutShort) {
    wordlark::testing::TempDir dir;
    const auto model = makeSyntheticModel({});
    const auto head = headOf(model);
    writeFile(dir / "ggml-test.bin", model.bytes);
    EXPECT_EQ(readModelHead(dir / "ggml-test.bin"), head);
    // The cuts fall at different depths: an empty file, inside the hyper-parameters (20), just
    // past them (50), within the four-byte field that opens the vocabulary (+2), further into the
    // vocabulary (+700), and one byte short of the full head.
    for (std::size_t cut : {std::size_t(0), std::size_t(20), std::size_t(50), model.vocabularyOffset + 2,
                            model.vocabularyOffset + 700, head.size() - 1}) {
        writeFile(dir / "cut.bin", std::span(model.bytes).first(cut));
        EXPECT_FALSE(readModelHead(dir / "cut.bin")) << "cut at " << cut;
    }
    // A file that does not exist gives the same empty result as one cut short, not an exception.
    EXPECT_FALSE(readModelHead(dir / "missing.bin"));
}

TEST(EngineData, TakesTheDataFolderFirstThenADownloadedModelOfTheLayout) {
    wordlark::testing::TempDir dir;
    fs::create_directories(dir / "data");
    fs::create_directories(dir / "Models");
    SyntheticModelSpec englishSpec;
    englishSpec.multilingual = false;
    const auto english = makeSyntheticModel(englishSpec);
    const auto multilingual = makeSyntheticModel({});
    writeFile(dir / "Models" / "ggml-tiny.en.bin", english.bytes);
    writeFile(dir / "Models" / "ggml-tiny.bin", multilingual.bytes);
    // Looked at first (names in order), and passed over: cut inside the vocabulary.
    writeFile(dir / "Models" / "ggml-base.bin", std::span(multilingual.bytes).first(multilingual.vocabularyOffset + 100));
    // Stores a different number of tokens, so its head differs from the expected one and taking
    // this file by mistake would show in the comparison.
    SyntheticModelSpec otherSpec;
    otherSpec.storedTokens = 100;
    writeFile(dir / "Models" / "a-ggml-tiny.bin", makeSyntheticModel(otherSpec).bytes);  // not a model name

    // The first folder does not exist and the second is still empty, so the search has to pass
    // over both before it turns to the models.
    const std::vector<fs::path> folders{dir / "nowhere", dir / "data"};
    EXPECT_EQ(findEngineHead(EngineHead::english, folders, dir / "Models"), headOf(english));
    EXPECT_EQ(findEngineHead(EngineHead::multilingual, folders, dir / "Models"), headOf(multilingual));
    EXPECT_FALSE(findEngineHead(EngineHead::multilingual128, folders, dir / "Models"));
    // An English model was written above, but the folder given here does not exist, so nothing may
    // be found.
    EXPECT_FALSE(findEngineHead(EngineHead::english, folders, dir / "no models"));

    // The same layout with 300 stored tokens: its head differs from that of the downloaded English
    // model, so the result tells which of the two was taken.
    SyntheticModelSpec shortSpec = englishSpec;
    shortSpec.storedTokens = 300;
    const auto inFolder = headOf(makeSyntheticModel(shortSpec));
    // Written only now because the lookups above need the data folder empty. From here on both
    // places hold an English head, and the data folder has to win.
    writeFile(dir / "data" / wordlark::testing::engineHeadFileName(EngineHead::english), inFolder);
    EXPECT_EQ(findEngineHead(EngineHead::english, folders, dir / "Models"), inFolder);
}

}  // namespace
}  // namespace wordlark::engine::testing
