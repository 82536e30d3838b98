#include "support/FuzzCorpus.h"

namespace wordlark {
namespace {

TEST(MediaFuzzCorpus, EveryInputDecodesOrFailsCleanly) {
    EXPECT_GE(testing::replayFuzzCorpus(WORDLARK_SOURCE_DIR "/fuzz/corpus/media"), 7);
}

}  // namespace
}  // namespace wordlark
