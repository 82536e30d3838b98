// The shipped application with its own speech engine in a desktop session:
// a model on disk (random weights in the real file format) is loaded with
// the kernels this processor runs, a held Right Alt records a tone, and the
// engine transcribes it. What the random model says is of no interest;
// that the program loads, transcribes and stays up on this processor is.

#include "support/SyntheticModel.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

// Last: the X11 headers it includes define macros that clash with Qt's.
#include "AppUnderTest.h"

namespace wordlark::testing {
namespace {

TEST(RealEngineSystem, LoadsTheModelAndTranscribesAHeldDictation) {
    if (auto missing = missingComponent(); !missing.empty()) GTEST_SKIP() << "desktop lacks: " << missing;
    int argc = 1;
    char name[] = "real_engine_system_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    AppHome home;
    writeSyntheticModel(SyntheticModelSpec{}, home / "data" / "Wordlark" / "Models" / "test-model" / "ggml-test.bin");
    ToneMicrophone microphone(home / "mic.fifo");
    ASSERT_TRUE(microphone.ok()) << "the pipe source could not be made";
    TargetWindow target;
    ASSERT_TRUE(target.ready()) << target.output.all();

    QProcess wordlark;
    home.start(wordlark);
    Output log{wordlark, {}};
    ASSERT_TRUE(waitUntilReady(log)) << log.all();
    EXPECT_TRUE(log.saw(" kernels, ")) << "the engine's load line names its kernels:\n" << log.all();

    const std::size_t mark = log.mark();
    target.output.text.clear();
    ASSERT_TRUE(holdKey(XK_Alt_R, 1.5));
    // Whatever the random weights make of the tone: text in the field, or
    // the notice that nothing was said.
    const bool transcribed = runUntil(
        [&] {
            return target.output.saw("text: Hello world. ") || log.saw("No speech", mark) ||
                   log.saw("Transcription failed", mark);
        },
        60);
    EXPECT_TRUE(transcribed) << "target output:\n" << target.output.all() << "\nwordlark output:\n" << log.all();
    EXPECT_FALSE(log.saw("Transcription failed", mark)) << log.all();
    EXPECT_EQ(wordlark.state(), QProcess::Running) << log.all();

    wordlark.terminate();
    EXPECT_TRUE(wordlark.waitForFinished(5000));
    EXPECT_EQ(wordlark.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(wordlark.exitCode(), 0);
}

}  // namespace
}  // namespace wordlark::testing
