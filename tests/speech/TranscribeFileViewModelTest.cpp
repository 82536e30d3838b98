// The file-transcription window's state on the virtual clock, with the real
// speech service over a scripted engine and media reader. A long engine call
// is played by advancing the clock inside the engine's handler: meanwhile
// the main queue runs the phrase timer and the progress reports.

#include "support/FakeMediaReader.h"
#include "speech/SpeechSurroundings.h"
#include "speech/TranscribeFileViewModel.h"
#include "support/FakePasteboard.h"
#include "support/FakeSpeechEngine.h"
#include "support/SubtitleCues.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace wordlark {
namespace {

using testing::FakeSpeechEngine;

class TranscribeFileViewModelTest : public ::testing::Test, public testing::SpeechSurroundings {
public:
    void SetUp() override {
        installModel();
        whisper.ensureLoaded();
        dispatcher.runUntilIdle();
        ASSERT_TRUE(whisper.isReady());
    }

    std::unique_ptr<TranscribeFileViewModel> makeViewModel() {
        return std::make_unique<TranscribeFileViewModel>(
            TranscribeFileServices{dispatcher.mainQueue(), whisper, postprocessing, preferences, pasteboard,
                                   [this] { return language; }},
            // Walks through the phrases in order, so a test can tell them apart.
            [this](std::size_t count) { return nextPhrase++ % count; });
    }

    // Transcribes `name` to its end.
    void transcribe(const std::string& name) {
        model->startTranscription(temp.path() / name);
        dispatcher.runUntilIdle();
    }

    FakeSpeechEngine& engine() { return *factory->engine; }

    std::shared_ptr<testing::FakeSpeechEngineFactory> factory = std::make_shared<testing::FakeSpeechEngineFactory>();
    std::shared_ptr<testing::FakeMediaReader> reader = std::make_shared<testing::FakeMediaReader>();
    testing::CapturingUnifiedLog log;
    WhisperService whisper{dispatcher, location, factory, reader, log};
    PostprocessingService postprocessing{preferences};
    testing::FakePasteboard pasteboard;
    std::optional<std::string> language;
    std::size_t nextPhrase = 0;
    std::unique_ptr<TranscribeFileViewModel> model = makeViewModel();
};

TEST_F(TranscribeFileViewModelTest, AcceptedFilesAreTranscribedAndOthersOnlyShowAnError) {
    engine().setDefaultReply(FakeSpeechEngine::texts({"Earlier words."}));
    transcribe("earlier.wav");
    ASSERT_EQ(model->transcript(), "Earlier words.");
    engine().setDefaultReply(FakeSpeechEngine::texts({"New words."}));

    struct Case {
        const char* name;
        bool accepted;
    } cases[] = {
        {"song.wma", false}, {"README", false}, {"notes.txt", false}, {"TALK.MP3", true}, {"take.aif", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reader->calls.clear();
        const std::string shown = model->transcript();
        const std::string saved = model->savedTranscript(TranscriptFormat::srt);
        ASSERT_FALSE(shown.empty());
        model->startTranscription(temp.path() / c.name);
        EXPECT_EQ(model->isTranscribing(), c.accepted);
        dispatcher.runUntilIdle();
        if (c.accepted) {
            EXPECT_EQ(reader->calls.size(), 1u);
            EXPECT_EQ(model->transcript(), "New words.");
            EXPECT_EQ(model->errorMessage(), std::nullopt);
            engine().setDefaultReply(FakeSpeechEngine::texts({"Earlier words."}));
            transcribe("earlier.wav");
            engine().setDefaultReply(FakeSpeechEngine::texts({"New words."}));
        } else {
            EXPECT_TRUE(reader->calls.empty());
            EXPECT_EQ(model->errorMessage(), "Unsupported file format.");
            EXPECT_EQ(model->transcript(), shown) << "the transcript shown, maybe not copied yet, stays";
            EXPECT_EQ(model->savedTranscript(TranscriptFormat::srt), saved) << "with its segments";
            transcribe("earlier.wav");
            EXPECT_EQ(model->errorMessage(), std::nullopt) << "a new transcription clears the error";
        }
    }
}

TEST_F(TranscribeFileViewModelTest, WhileTranscribingThePhraseRotatesEveryFiveSecondsAndProgressShows) {
    language = "fr";
    reader->answer("talk.wav", std::vector<float>(125 * 16000, 0.25f));
    struct Seen {
        std::string phrase;
        std::optional<double> fraction;
        std::string progressText;
    };
    std::vector<Seen> seen;
    auto look = [&] { seen.push_back({model->statusPhrase(), model->progressFraction(), model->progressText()}); };
    engine().setHandler([&](const auto&, const auto&, const TranscribeControls& controls) {
        dispatcher.advance(0);  // the decoded duration arrives
        look();
        controls.onProgress({1, 5});
        dispatcher.advance(4.9);
        look();
        controls.onProgress({2, 5});
        dispatcher.advance(0.1);
        look();
        dispatcher.advance(5);
        look();
        return FakeSpeechEngine::texts({"Bonjour."});
    });

    model->startTranscription(temp.path() / "talk.wav");
    EXPECT_TRUE(model->isTranscribing());
    EXPECT_EQ(model->statusPhrase(), "Listening closely…");
    EXPECT_EQ(model->progressFraction(), std::nullopt) << "decoding: no progress known yet";
    dispatcher.runUntilIdle();
    dispatcher.runUntilIdle();  // the engine's call moved the clock on: now its answer is due

    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].phrase, "Listening closely…");
    EXPECT_EQ(seen[0].fraction, 0.0);
    EXPECT_EQ(seen[0].progressText, "2:05 of audio");
    EXPECT_EQ(seen[1].phrase, "Listening closely…");
    EXPECT_EQ(seen[1].fraction, 0.2);
    EXPECT_EQ(seen[1].progressText, "2:05 of audio · 20 %");
    EXPECT_EQ(seen[2].phrase, "Decoding syllables…") << "the phrase changes after 5 s";
    EXPECT_EQ(seen[2].fraction, 0.4);
    EXPECT_EQ(seen[3].phrase, "Parsing phonemes…");

    EXPECT_FALSE(model->isTranscribing());
    EXPECT_EQ(model->statusPhrase(), "");
    EXPECT_EQ(model->progressFraction(), std::nullopt);
    EXPECT_EQ(model->transcript(), "Bonjour.");
    EXPECT_EQ(engine().calls().back().options.language, "fr");

    auto phraseBefore = nextPhrase;
    dispatcher.advance(20);
    EXPECT_EQ(nextPhrase, phraseBefore) << "no new phrases while idle";
    EXPECT_EQ(model->statusPhrase(), "");
    EXPECT_TRUE(model->mayChooseFile());
}

TEST_F(TranscribeFileViewModelTest, ASecondFileWaitsAndItsResultReplacesTheFirst) {
    std::vector<std::string> transcripts;
    auto subscription = model->transcript.subscribe([&](const std::string& text) {
        if (!text.empty()) transcripts.push_back(text);
    });
    bool busyAtSecondDrop = false;
    engine().setHandler([&](const auto&, const auto&, const auto&) {
        if (engine().calls().size() == 1) {
            EXPECT_FALSE(model->mayChooseFile()) << "no file dialog while transcribing";
            model->drop({temp.path() / "second.m4a"});
            busyAtSecondDrop = model->isTranscribing();
            EXPECT_EQ(reader->calls.size(), 1u) << "the second file waits for the first";
            return FakeSpeechEngine::texts({"First file."});
        }
        return FakeSpeechEngine::texts({"Second file."});
    });

    model->drop({temp.path() / "first.wav", temp.path() / "ignored.wav"});
    dispatcher.runUntilIdle();

    EXPECT_TRUE(busyAtSecondDrop);
    EXPECT_EQ(transcripts, (std::vector<std::string>{"First file.", "Second file."}));
    EXPECT_EQ(reader->calls,
              (std::vector<testing::FakeMediaReader::Call>{{"audio", "first.wav"}, {"audio", "second.m4a"}}));
    EXPECT_FALSE(model->isTranscribing());
}

TEST_F(TranscribeFileViewModelTest, ClosingTheWindowDuringAJobCancelsItAndTheNextWindowStartsFresh) {
    engine().setHandler([&](const auto&, const auto&, const auto&) {
        model->drop({temp.path() / "waiting.wav"});
        model->windowWillClose();
        return FakeSpeechEngine::texts({"Late words."});
    });
    model->startTranscription(temp.path() / "running.wav");
    dispatcher.runUntilIdle();

    EXPECT_EQ(engine().calls().size(), 1u) << "the waiting file is cancelled too";
    EXPECT_EQ(model->transcript(), "") << "no late result";
    EXPECT_EQ(whisper.currentFileTask(), nullptr);

    model = makeViewModel();
    EXPECT_EQ(model->transcript(), "");
    EXPECT_FALSE(model->isTranscribing());
    EXPECT_EQ(model->errorMessage(), std::nullopt);
}

// "Cancel" stops the running file and the one waiting behind it, shows the
// drop zone again with nothing half-done, and leaves the window ready for
// the next file, whose result shows. While idle it changes nothing.
TEST_F(TranscribeFileViewModelTest, CancelStopsTheRunningAndWaitingFilesAndTheNextOneShows) {
    engine().setHandler([&](const auto&, const auto&, const auto&) {
        if (engine().calls().size() == 1) {
            model->drop({temp.path() / "waiting.wav"});
            EXPECT_TRUE(model->closingStopsTranscription());
            model->cancelTranscription();
            EXPECT_FALSE(model->isTranscribing()) << "the window shows the drop zone at once";
            EXPECT_EQ(model->statusPhrase(), "");
            EXPECT_EQ(model->progressFraction(), std::nullopt);
            EXPECT_EQ(model->progressText(), "");
            return FakeSpeechEngine::texts({"Cancelled words."});
        }
        return FakeSpeechEngine::texts({"Next words."});
    });
    model->startTranscription(temp.path() / "running.wav");
    dispatcher.runUntilIdle();
    EXPECT_EQ(engine().calls().size(), 1u) << "the waiting file never starts";
    EXPECT_EQ(model->transcript(), "") << "no late result";
    EXPECT_EQ(model->errorMessage(), std::nullopt) << "a cancel the user asked for is no error";
    EXPECT_EQ(whisper.currentFileTask(), nullptr);
    EXPECT_TRUE(model->mayChooseFile());
    EXPECT_FALSE(model->closingStopsTranscription());

    transcribe("next.wav");
    EXPECT_EQ(model->transcript(), "Next words.");
    model->cancelTranscription();
    EXPECT_EQ(model->transcript(), "Next words.") << "nothing runs: nothing to cancel";
}

TEST_F(TranscribeFileViewModelTest, AViewModelDroppedDuringAJobHearsNothing) {
    engine().setHandler([&](const auto&, const auto&, const auto&) {
        model.reset();
        return FakeSpeechEngine::texts({"Late words."});
    });
    model->startTranscription(temp.path() / "running.wav");
    dispatcher.runUntilIdle();
    dispatcher.advance(10);
    EXPECT_EQ(model, nullptr);
}

TEST_F(TranscribeFileViewModelTest, FailuresShowTheirTextUntilCleared) {
    reader->answer("silent.mov", fail(MediaError{MediaErrorKind::noAudioTrack, "No audio track found in video file."}));
    transcribe("silent.mov");
    EXPECT_EQ(model->errorMessage(), "Transcription failed: No audio track found in video file.");
    EXPECT_EQ(model->transcript(), "");
    EXPECT_FALSE(model->isTranscribing());

    model->clear();
    EXPECT_EQ(model->errorMessage(), std::nullopt);
}

TEST_F(TranscribeFileViewModelTest, TheTranscriptIsPostprocessedByTheDictationSwitches) {
    engine().setDefaultReply(FakeSpeechEngine::texts({"(laughs) Hello new line world"}));
    struct Case {
        std::optional<bool> filterWhisperAnnotations;
        std::optional<bool> postprocessingEnabled;
        const char* expected;
    } cases[] = {
        {std::nullopt, std::nullopt, "(laughs) Hello\nWorld"},
        {true, std::nullopt, "Hello\nWorld"},
        {true, false, "Hello new line world"},
        {false, false, "(laughs) Hello new line world"},
    };
    for (const auto& c : cases) {
        store.setObject("filterWhisperAnnotations", std::nullopt);
        store.setObject("postprocessingEnabled", std::nullopt);
        if (c.filterWhisperAnnotations) preferences.setFilterWhisperAnnotations(*c.filterWhisperAnnotations);
        if (c.postprocessingEnabled) preferences.setPostprocessingEnabled(*c.postprocessingEnabled);
        transcribe("talk.wav");
        EXPECT_EQ(model->transcript(), c.expected);
    }
}

TEST_F(TranscribeFileViewModelTest, CopyReplacesTheClipboardWithTheTranscriptAndClearEmptiesTheBox) {
    pasteboard.writeItems({testing::pasteboardItem({{"image/png", "png"}, {"text/plain", "old"}})});
    transcribe("talk.wav");
    model->copyTranscript();
    EXPECT_EQ(pasteboard.contents,
              (std::vector<PasteboardItem>{testing::pasteboardItem({{"text/plain", "Hello world."}})}));
    model->clear();
    EXPECT_EQ(model->transcript(), "");
}

TEST(ClockDuration, ShowsMinutesAndHoursAsAClockWould) {
    struct Case {
        double seconds;
        const char* expected;
    } cases[] = {{0, "0:00"}, {7.9, "0:07"}, {754, "12:34"}, {3723, "1:02:03"}, {-1, "0:00"}};
    for (const auto& c : cases) EXPECT_EQ(clockDuration(c.seconds), c.expected) << c.seconds;
}

TEST_F(TranscribeFileViewModelTest, SavesTheTranscriptAsTextSubtitlesOrJson) {
    // Ten seconds (not padded): the segments keep the engine's times.
    reader->answer("talk.wav", std::vector<float>(10 * 16000, 0.25f));
    TranscriptionResult result{"Hello there. [MUSIC] Bye.",
                               {{" Hello there.", 0.0, 1.5, {1, 2}, {0.5f, 0.75f}},
                                {" [MUSIC]", 1.5, 4.0, {3}, {0.5f}},
                                {" Bye.", 4.0, 5.2, {4}, {0.25f}}},
                               "en"};
    engine().setDefaultReply(FakeSpeechEngine::Reply(std::vector<TranscriptionResult>{result}));
    transcribe("talk.wav");
    ASSERT_FALSE(model->transcript().empty());

    auto read = [](const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    for (const char* name : {"out.SRT", "out.vtt"}) {
        model->saveTranscript(temp.path() / name);
        const auto cues = testing::parseSubtitleCues(read(temp.path() / name), std::string(name).ends_with("vtt"));
        ASSERT_TRUE(cues) << name;
        ASSERT_EQ(cues->size(), 2u) << name;  // the marker's segment is left out
        EXPECT_EQ((*cues)[1].text, "Bye.");
        EXPECT_DOUBLE_EQ((*cues)[1].start, 4.0);
        EXPECT_DOUBLE_EQ((*cues)[1].end, 5.2);
    }
    model->saveTranscript(temp.path() / "out.json");
    const auto json = nlohmann::json::parse(read(temp.path() / "out.json"));
    EXPECT_EQ(json["text"], model->transcript());
    EXPECT_EQ(json["segments"][0]["tokens"][1]["probability"], 0.75);
    for (const char* name : {"out.txt", "out.md"}) {
        model->saveTranscript(temp.path() / name);
        EXPECT_EQ(read(temp.path() / name), model->transcript() + "\n") << name;
    }
    EXPECT_EQ(model->errorMessage(), std::nullopt);

    model->saveTranscript(temp.path() / "missing" / "out.srt");
    EXPECT_EQ(model->errorMessage(), "Could not save the transcript.");
}

}  // namespace
}  // namespace wordlark
