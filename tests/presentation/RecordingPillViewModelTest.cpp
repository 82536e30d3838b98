// The pill's state: reset, the two timers on the virtual clock, the elapsed
// time text and which content wins when several flags are set.

#include "PresentationFixture.h"
#include "presentation/RecordingPillViewModel.h"

namespace wordlark {
namespace {

class RecordingPillViewModelTest : public testing::PresentationFixture {
protected:
    RecordingPillViewModel model{preferences, dispatcher.mainQueue()};
};

TEST_F(RecordingPillViewModelTest, ElapsedTimerCountsWholeSecondsUntilStopped) {
    EXPECT_EQ(model.formattedElapsed(), "0:00");
    model.startTimers();
    dispatcher.advance(0.999);
    EXPECT_EQ(model.elapsedSeconds(), 0);
    dispatcher.advance(74.001);
    EXPECT_EQ(model.formattedElapsed(), "1:15");
    dispatcher.advance(525);
    EXPECT_EQ(model.formattedElapsed(), "10:00");

    model.stopTimers();
    EXPECT_FALSE(model.timersRunning());
    dispatcher.advance(10);
    EXPECT_EQ(model.elapsedSeconds(), 600);
    EXPECT_EQ(dispatcher.pendingCount(), 0u);

    // Starting twice keeps one pair of timers.
    model.startTimers();
    model.startTimers();
    dispatcher.advance(1);
    EXPECT_EQ(model.elapsedSeconds(), 601);
}

TEST_F(RecordingPillViewModelTest, FormattedElapsedPadsSecondsOnly) {
    const std::pair<int, const char*> cases[] = {{0, "0:00"}, {9, "0:09"}, {75, "1:15"}, {600, "10:00"}, {6001, "100:01"}};
    for (auto [seconds, text] : cases) {
        model.elapsedSeconds = seconds;
        EXPECT_EQ(model.formattedElapsed(), text);
    }
}

TEST_F(RecordingPillViewModelTest, WaveformTickDropsOldestAndAppendsCurrentLevel) {
    std::vector<double> start;
    for (int i = 0; i < 20; ++i) start.push_back(i / 100.0);
    model.waveformSamples = start;
    model.audioLevel = 0.5;
    model.startTimers();
    dispatcher.advance(1.0 / 15.0);

    std::vector<double> expected(start.begin() + 1, start.end());
    expected.push_back(0.5);
    EXPECT_EQ(model.waveformSamples(), expected);

    dispatcher.advance(2.0);  // 30 more ticks: the array keeps its 20 samples
    EXPECT_EQ(model.waveformSamples(), std::vector<double>(20, 0.5));
}

TEST_F(RecordingPillViewModelTest, ResetRestoresEverythingAndRereadsTheLabel) {
    EXPECT_EQ(model.listeningLabel(), "Talk to type");
    model.elapsedSeconds = 42;
    model.audioLevel = 0.7;
    model.waveformSamples = std::vector<double>(20, 0.3);
    model.showModelLoading = true;
    model.showCopiedToClipboard = true;
    model.showAccessibilityFallback = true;
    model.showError = true;
    model.errorMessage = std::string("boom");
    model.showNoSpeechNotice = true;
    model.showTranscribing = true;

    preferences.setListeningLabel("");
    model.resetState();
    EXPECT_EQ(model.elapsedSeconds(), 0);
    EXPECT_EQ(model.audioLevel(), 0.0);
    EXPECT_EQ(model.waveformSamples(), std::vector<double>(20, 0.0));
    EXPECT_EQ(model.listeningLabel(), "");  // a stored empty label stays empty
    EXPECT_FALSE(model.showModelLoading() || model.showCopiedToClipboard() || model.showAccessibilityFallback() ||
                 model.showError() || model.showNoSpeechNotice() || model.showTranscribing());
    EXPECT_EQ(model.errorMessage(), "");
    EXPECT_EQ(model.content(), PillContent::recording);

    preferences.setListeningLabel("Dictating…");
    model.resetState();
    EXPECT_EQ(model.listeningLabel(), "Dictating…");
}

TEST_F(RecordingPillViewModelTest, FirstApplicableContentWins) {
    struct Case {
        const char* name;
        std::vector<Observable<bool>*> flags;
        PillContent expected;
    };
    const Case cases[] = {
        {"nothing", {}, PillContent::recording},
        {"transcribing is recording content", {&model.showTranscribing}, PillContent::recording},
        {"copied over error", {&model.showError, &model.showCopiedToClipboard}, PillContent::copiedNotice},
        {"copied over fallback", {&model.showAccessibilityFallback, &model.showCopiedToClipboard},
         PillContent::copiedNotice},
        {"fallback over no speech", {&model.showNoSpeechNotice, &model.showAccessibilityFallback},
         PillContent::copiedFallbackNotice},
        {"no speech over error", {&model.showError, &model.showNoSpeechNotice}, PillContent::noSpeechNotice},
        {"error over loading", {&model.showModelLoading, &model.showError}, PillContent::errorNotice},
        {"loading over transcribing", {&model.showTranscribing, &model.showModelLoading}, PillContent::loadingNotice},
    };
    for (const auto& c : cases) {
        model.resetState();
        for (auto* flag : c.flags) flag->set(true);
        EXPECT_EQ(model.content(), c.expected) << c.name;
    }
}

TEST(PillNoticeText, NoticesAreLocalizedButTheErrorIsShownVerbatim) {
    EXPECT_EQ(pillNoticeText(PillContent::copiedNotice, ""), "Copied to clipboard");
    EXPECT_EQ(pillNoticeText(PillContent::copiedFallbackNotice, ""), "Copied · Ctrl+V to paste (Ctrl+Shift+V in a terminal)");
    EXPECT_EQ(pillNoticeText(PillContent::noSpeechNotice, ""), "Didn’t catch that");
    EXPECT_EQ(pillNoticeText(PillContent::loadingNotice, ""), "Loading model…");
    EXPECT_EQ(pillNoticeText(PillContent::errorNotice, "Press ⌘V in System Settings"), "Press ⌘V in System Settings");
}

TEST(RecordingPillViewModelLifetime, TimersStopWhenTheModelIsGone) {
    NotificationCenter center;
    MemoryDefaultsStore store{center};
    testing::VirtualDispatcher dispatcher;
    {
        RecordingPillViewModel model(Preferences(store), dispatcher.mainQueue());
        model.startTimers();
    }
    dispatcher.advance(5);  // nothing runs against the destroyed model
    EXPECT_EQ(dispatcher.pendingCount(), 0u);
}

}  // namespace
}  // namespace wordlark
