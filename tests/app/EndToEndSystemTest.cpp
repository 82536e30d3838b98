// The whole application in a desktop session: the real `wordlark` binary
// (with an engine that answers a fixed text) hears Right Alt held through
// XTest, records a PulseAudio pipe source fed with a tone at real-time pace,
// and pastes the text into the focused line edit of another process.

#include <QCoreApplication>

#include <gtest/gtest.h>

// Last: the X11 headers it includes define macros that clash with Qt's.
#include "AppUnderTest.h"

namespace wordlark::testing {
namespace {

TEST(EndToEndSystem, HeldHotkeyRecordsTranscribesAndPastesIntoTheFocusedField) {
    if (auto missing = missingComponent(); !missing.empty()) GTEST_SKIP() << "desktop lacks: " << missing;
    int argc = 1;
    char name[] = "end_to_end_system_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    AppHome home;
    ToneMicrophone microphone(home / "mic.fifo");
    ASSERT_TRUE(microphone.ok()) << "the pipe source could not be made";
    TargetWindow target;
    ASSERT_TRUE(target.ready()) << target.output.all();

    QProcess wordlark;
    home.start(wordlark);
    Output log{wordlark, {}};
    ASSERT_TRUE(waitUntilReady(log)) << log.all();

    // Read from the field, the text before the caret asks for a space and
    // a capital.
    EXPECT_TRUE(dictateInto(target, {" Hello from the whole application"}))
        << "target output:\n" << target.output.all() << "\nwordlark output:\n" << log.all();
    EXPECT_TRUE(log.saw("Audio capture stopped")) << log.all();

    wordlark.terminate();
    EXPECT_TRUE(wordlark.waitForFinished(5000));
    EXPECT_EQ(wordlark.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(wordlark.exitCode(), 0);
}

}  // namespace
}  // namespace wordlark::testing
