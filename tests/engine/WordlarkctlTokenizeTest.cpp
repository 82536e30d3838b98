// wordlarkctl tokenize, run as the user would run it, on the vocabulary heads.

#include "EngineTestSupport.h"
#include "engine/BpeEncoder.h"
#include "support/ShellRun.h"

namespace wordlark::engine::testing {
namespace {

const std::string kHeads = std::string(WORDLARK_SHARED_DIR) + "/engine/";

wordlark::testing::ShellRun tokenize(const std::string& args) {
    return wordlark::testing::runShell("XDG_CONFIG_HOME=/nonexistent XDG_DATA_HOME=/nonexistent '" WORDLARKCTL_PATH
                                       "' tokenize " + args + " 2>/dev/null");
}

TEST(WordlarkctlTokenize, PrintsTheIdsOrSaysWhatIsWrong) {
    auto multilingual = BpeEncoder::create(realVocabulary(true));
    ASSERT_TRUE(multilingual.ok());
    std::string multilingualIds;
    for (int t : multilingual->encode("Ça va, Kubernetes? 東京")) {
        multilingualIds += (multilingualIds.empty() ? "" : " ") + std::to_string(t);
    }
    struct Case {
        const char* name;
        std::string args;
        int status;
        std::string printed;
    };
    const Case cases[] = {
        {"English-only model", "--model '" + kHeads + "vocab-mel-english.ggml.bin' 'Hello, world!'", 0, "15496 11 995 0\n"},
        {"multilingual model", "--model '" + kHeads + "vocab-mel-multilingual.ggml.bin' 'Ça va, Kubernetes? 東京'", 0,
         multilingualIds + "\n"},
        {"empty text", "--model '" + kHeads + "vocab-mel-english.ggml.bin' ''", 0, "\n"},
        {"no text", "--model '" + kHeads + "vocab-mel-english.ggml.bin'", 2, ""},
        {"unknown option", "--bogus text", 2, ""},
        {"no model file", "--model /nonexistent/ggml-tiny.bin text", 1, ""},
        {"no model configured", "text", 1, ""},
    };
    for (const Case& c : cases) {
        const auto run = tokenize(c.args);
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_EQ(run.out, c.printed) << c.name;
    }
}

}  // namespace
}  // namespace wordlark::engine::testing
