// The whole application in a desktop session: the real `wordlark` binary
// (with an engine that answers a fixed text, or the shipped one with its own
// engine) hears Right Alt held through XTest, records a PulseAudio pipe
// source fed with a tone at real-time pace, and pastes the text into the
// focused line edit of another process.

#include "support/SyntheticModel.h"

#include <QCoreApplication>

#include <optional>

#include <gtest/gtest.h>

// Last: the X11 headers it includes define macros that clash with Qt's.
#include "AppUnderTest.h"

namespace wordlark::testing {
namespace {

// A desktop with a tone for a microphone and the target window, for one
// started `wordlark`.
class EndToEndSystem : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto missing = missingComponent(); !missing.empty()) GTEST_SKIP() << "desktop lacks: " << missing;
        ASSERT_TRUE(microphone.ok()) << "the pipe source could not be made";
        target.emplace();
        ASSERT_TRUE(target->ready()) << target->output.all();
    }
    void TearDown() override {
        if (wordlark.state() == QProcess::NotRunning) return;
        wordlark.terminate();
        EXPECT_TRUE(wordlark.waitForFinished(5000));
        EXPECT_EQ(wordlark.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(wordlark.exitCode(), 0);
    }

    int argc = 1;
    char name[24] = "end_to_end_system_tests";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    AppHome home;
    ToneMicrophone microphone{home / "mic.fifo"};
    std::optional<TargetWindow> target;
    QProcess wordlark;
    Output log{wordlark, {}};
};

TEST_F(EndToEndSystem, HeldHotkeyRecordsTranscribesAndPastesIntoTheFocusedField) {
    home.start(wordlark);
    ASSERT_TRUE(waitUntilReady(log)) << log.all();

    // Read from the field, the text before the caret asks for a space and
    // a capital.
    EXPECT_TRUE(dictateInto(*target, {" Hello from the whole application"}))
        << "target output:\n" << target->output.all() << "\nwordlark output:\n" << log.all();
    EXPECT_TRUE(log.saw("Audio capture stopped")) << log.all();
}

// The shipped program with its own engine: a model on disk (random weights
// in the real file format) is loaded with the kernels this processor runs,
// and the held key's tone is transcribed. What the random model says is of
// no interest; that the program loads, transcribes and stays up is.
TEST_F(EndToEndSystem, TheShippedProgramLoadsItsModelAndTranscribesWithItsOwnEngine) {
    writeSyntheticModel(SyntheticModelSpec{}, home / "data" / "Wordlark" / "Models" / "test-model" / "ggml-test.bin");
    home.start(wordlark, {}, {}, WORDLARK_SHIPPED_APP_PATH);
    ASSERT_TRUE(waitUntilReady(log)) << log.all();
    EXPECT_TRUE(log.saw(" kernels, ")) << "the engine's load line names its kernels:\n" << log.all();

    const std::size_t mark = log.mark();
    target->output.text.clear();
    ASSERT_TRUE(holdKey(XK_Alt_R, 1.5));
    // Whatever the random weights make of the tone: text in the field, or
    // the notice that nothing was said.
    const bool transcribed = runUntil(
        [&] {
            return target->output.saw("text: Hello world. ") || log.saw("No speech", mark) ||
                   log.saw("Transcription failed", mark);
        },
        60);
    EXPECT_TRUE(transcribed) << "target output:\n" << target->output.all() << "\nwordlark output:\n" << log.all();
    EXPECT_FALSE(log.saw("Transcription failed", mark)) << log.all();
    EXPECT_EQ(wordlark.state(), QProcess::Running) << log.all();
}

}  // namespace
}  // namespace wordlark::testing
