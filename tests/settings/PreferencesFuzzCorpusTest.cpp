/*
 * Replays the stored preferences corpus; a result below 4 fails the test.
 */
#include "support/FuzzCorpus.h"

namespace wordlark {
namespace {

TEST(PreferencesFuzzCorpus, EveryInputReadsOrFailsCleanly) {
    EXPECT_GE(testing::replayFuzzCorpus(WORDLARK_SOURCE_DIR "/fuzz/corpus/preferences"), 4);
}

}  // namespace
}  // namespace wordlark
