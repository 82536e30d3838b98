// wordlarkctl tokenize, run as the user would run it: the ids of real text
// under the real vocabularies, and what it says when something is wrong.

#include "EngineTestSupport.h"
#include "engine/BpeEncoder.h"
#include "support/ShellRun.h"
#include "support/TempDir.h"

namespace wordlark::engine::testing {
namespace {

using wordlark::testing::EngineHead;

// The shell parses args, so each case quotes its own paths and text. Both XDG folders point
// nowhere, which keeps the settings of whoever runs the test from supplying a model; the "no model
// configured" case depends on that. Error output is discarded, so a case with a message on it
// still expects an empty string.
wordlark::testing::ShellRun tokenize(const std::string& args) {
    return wordlark::testing::runShell("XDG_CONFIG_HOME=/nonexistent XDG_DATA_HOME=/nonexistent '" WORDLARKCTL_PATH
                                       "' tokenize " + args + " 2>/dev/null");
}

struct Case {
    const char* name;
    std::string args;
    int status;
    std::string printed;
};

// EXPECT rather than ASSERT, so one failing command does not hide the results of the others.
void expectRuns(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const auto run = tokenize(c.args);
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_EQ(run.out, c.printed) << c.name;
    }
}

// A file holding the head, wherever it was found.
std::string writeHead(const wordlark::testing::TempDir& dir, EngineHead head) {
    const auto file = dir / wordlark::testing::engineHeadFileName(head);
    // Dereferenced unchecked: the caller must know that the head was found.
    const std::vector<std::byte>& bytes = *wordlark::testing::engineHead(head);
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    EXPECT_TRUE(out.good()) << file;
    return file.string();
}

TEST(WordlarkctlTokenize, PrintsTheIdsOfTheText) {
    WORDLARK_NEEDS_REAL_VOCABULARY();
    wordlark::testing::TempDir dir;
    const std::string english = writeHead(dir, EngineHead::english);
    const std::string multilingual = writeHead(dir, EngineHead::multilingual);
    auto encoder = BpeEncoder::create(realVocabulary(true));
    ASSERT_TRUE(encoder.ok());
    std::string multilingualIds;
    // These ids come from the encoder itself, so the multilingual case checks that command and
    // library agree, while the English one compares with fixed numbers.
    for (int t : encoder->encode("Ça va, Kubernetes? 東京")) {
        multilingualIds += (multilingualIds.empty() ? "" : " ") + std::to_string(t);
    }
    expectRuns({
        {"English-only model", "--model '" + english + "' 'Hello, world!'", 0, "15496 11 995 0\n"},
        {"multilingual model", "--model '" + multilingual + "' 'Ça va, Kubernetes? 東京'", 0, multilingualIds + "\n"},
    });
}

TEST(WordlarkctlTokenize, SaysWhatIsWrong) {
    wordlark::testing::TempDir dir;
    const std::string model = (dir / "ggml-test.bin").string();
    wordlark::testing::writeSyntheticModel({}, model);
    // Status 2 means an unusable command line, 1 a model that cannot be had. "--bogus text" names
    // no model either yet expects 2, so the bad option has to win.
    expectRuns({
        {"empty text", "--model '" + model + "' ''", 0, "\n"},
        {"no text", "--model '" + model + "'", 2, ""},
        {"unknown option", "--bogus text", 2, ""},
        {"no model file", "--model /nonexistent/ggml-tiny.bin text", 1, ""},
        {"no model configured", "text", 1, ""},
    });
}

}  // namespace
}  // namespace wordlark::engine::testing
