// The speech service on the virtual clock with a scripted engine: loading,
// ready callbacks, padding and chunking, and the clean-up of engine output.

#include "support/FakeMediaReader.h"
#include "speech/SpeechSurroundings.h"
#include "speech/WhisperService.h"
#include "support/FakeSpeechEngine.h"

#include <gtest/gtest.h>

#include <fstream>

namespace wordlark {
namespace {

using testing::FakeSpeechEngine;

const std::string kModelNotFound = "Transcription failed: Model not found — please complete setup first";

class WhisperServiceTest : public ::testing::Test, public testing::SpeechSurroundings {
public:
    void load() {
        installModel();
        service.ensureLoaded();
        dispatcher.runUntilIdle();
        ASSERT_TRUE(service.isReady());
    }

    Result<std::string, WhisperError> transcribe(std::vector<float> samples,
                                                 std::optional<std::string> language = std::nullopt) {
        std::optional<Result<std::string, WhisperError>> outcome;
        service.transcribe(std::move(samples), std::move(language), [&](auto result) { outcome = std::move(result); });
        EXPECT_FALSE(outcome) << "completions arrive on a later turn of the main queue";
        dispatcher.runUntilIdle();
        EXPECT_TRUE(outcome);
        return outcome ? std::move(*outcome) : fail(WhisperError::transcriptionFailed("no completion"));
    }

    std::vector<std::string> transcriptionLog() const {
        std::vector<std::string> messages;
        for (auto& m : log.messages()) {
            EXPECT_EQ(m.category, "transcription");
            EXPECT_EQ(m.level, LogLevel::notice);
            messages.push_back(m.message);
        }
        return messages;
    }

    std::shared_ptr<testing::FakeSpeechEngineFactory> factory = std::make_shared<testing::FakeSpeechEngineFactory>();
    testing::CapturingUnifiedLog log;
    WhisperService service{dispatcher, location, factory, std::make_shared<testing::FakeMediaReader>(), log};
};

TEST_F(WhisperServiceTest, TwoEnsureLoadedCallsLoadOnceAndCallBackInOrderAfterOnReady) {
    auto folder = installModel();
    std::vector<std::string> order;
    service.onReady = [&] { order.push_back("onReady"); };
    service.ensureLoaded([&] { order.push_back("first"); });
    service.ensureLoaded([&] { order.push_back("second"); });
    EXPECT_TRUE(service.isLoading());
    EXPECT_FALSE(service.isReady());

    dispatcher.runUntilIdle();

    EXPECT_EQ(order, (std::vector<std::string>{"onReady", "first", "second"}));
    EXPECT_TRUE(service.isReady());
    EXPECT_FALSE(service.isLoading());
    EXPECT_FALSE(service.onReady) << "onReady is cleared after its call";
    ASSERT_EQ(factory->creations().size(), 1u);
    auto configuration = factory->creations()[0];
    EXPECT_EQ(configuration.modelFolder, folder);
    EXPECT_EQ(configuration.downloadBase, paths.modelsDirectory);
    EXPECT_TRUE(configuration.verbose);
    EXPECT_TRUE(lines.contains("Whisper model loaded from " + folder.string()));
}

TEST_F(WhisperServiceTest, TheEngineGetsTheThreadCountOfTheSettingWhenAModelLoads) {
    auto folder = installModel();
    std::int64_t setting = 3;
    service.engineThreads = [&] { return setting; };
    service.ensureLoaded({});
    dispatcher.runUntilIdle();
    setting = -7;  // nonsense reads as automatic
    service.switchModel(folder, {});
    dispatcher.runUntilIdle();

    ASSERT_EQ(factory->creations().size(), 2u);
    EXPECT_EQ(factory->creations()[0].threads, 3);
    EXPECT_EQ(factory->creations()[1].threads, 0);
}

TEST_F(WhisperServiceTest, CallbackAfterReadyRunsOnALaterTurnWithoutReloading) {
    load();
    bool called = false;
    service.ensureLoaded([&] { called = true; });
    EXPECT_FALSE(called);
    dispatcher.runUntilIdle();
    EXPECT_TRUE(called);
    EXPECT_EQ(factory->creations().size(), 1u);
}

struct LoadFailure {
    const char* name;
    std::function<void(WhisperServiceTest&)> arrange;
    std::string text;
    std::size_t engineCreations;
};

class WhisperServiceLoadFailure : public WhisperServiceTest, public ::testing::WithParamInterface<LoadFailure> {
};

TEST_P(WhisperServiceLoadFailure, DropsWaitingCallbacksReportsTheTextAndRetriesNextTime) {
    const auto& c = GetParam();
    c.arrange(*this);
    std::vector<std::string> errors;
    int waitingCalls = 0;
    service.onLoadError = [&](const std::string& text) { errors.push_back(text); };
    service.ensureLoaded([&] { ++waitingCalls; });
    dispatcher.runUntilIdle();

    EXPECT_EQ(errors, std::vector<std::string>{c.text});
    EXPECT_EQ(service.loadError(), c.text);
    EXPECT_FALSE(service.isLoading());
    EXPECT_FALSE(service.isReady());
    EXPECT_EQ(factory->creations().size(), c.engineCreations);
    EXPECT_TRUE(lines.contains("Failed to load Whisper model: " + c.text));

    // The next request loads again; the dropped callback stays dropped.
    installModel();
    bool ready = false;
    service.ensureLoaded([&] { ready = true; });
    EXPECT_FALSE(service.loadError());
    dispatcher.runUntilIdle();
    EXPECT_TRUE(ready);
    EXPECT_TRUE(service.isReady());
    EXPECT_EQ(waitingCalls, 0);
    EXPECT_EQ(errors.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WhisperServiceLoadFailure,
    ::testing::Values(
        LoadFailure{"NoModelRemembered", [](WhisperServiceTest&) {}, kModelNotFound, 0},
        LoadFailure{"ModelPathOutsideTheModelsFolder",
                    [](WhisperServiceTest& t) {
                        auto elsewhere = t.temp / "elsewhere";
                        std::filesystem::create_directories(elsewhere);
                        t.preferences.setDownloadedModelPath(elsewhere.string());
                    },
                    kModelNotFound, 0},
        LoadFailure{"RememberedModelDeleted",
                    [](WhisperServiceTest& t) { std::filesystem::remove_all(t.installModel()); }, kModelNotFound, 0},
        LoadFailure{"EngineCannotLoadTheModel",
                    [](WhisperServiceTest& t) {
                        t.installModel();
                        t.factory->failNextCreate("The model file is damaged.");
                    },
                    "The model file is damaged.", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WhisperServiceTest, ShortClipsArePaddedAndLongerOnesChunked) {
    struct Case {
        std::size_t samples;
        std::size_t engineSamples;
        ChunkingStrategy chunking;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {0, 17600, ChunkingStrategy::none,
         {"Short clip 0.00s padded to 1.10s", "Transcribed 0.00s -> 12 characters"}},
        {80000, 97600, ChunkingStrategy::none,
         {"Short clip 5.00s padded to 6.10s", "Transcribed 5.00s -> 12 characters"}},
        {80001, 80001, ChunkingStrategy::voiceActivity, {"Transcribed 5.00s -> 12 characters"}},
    };
    load();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        auto before = factory->engine->calls().size();
        auto logBefore = transcriptionLog().size();
        auto result = transcribe(std::vector<float>(c.samples, 0.5f));
        ASSERT_TRUE(result) << result.error().errorDescription();
        EXPECT_EQ(*result, "Hello world.");

        auto calls = factory->engine->calls();
        ASSERT_EQ(calls.size(), before + 1);
        const auto& audio = calls.back().samples;
        EXPECT_EQ(audio.size(), c.engineSamples);
        EXPECT_EQ(calls.back().options.chunkingStrategy, c.chunking);
        if (c.chunking == ChunkingStrategy::none) {
            // 0.5 s of silence, the clip, then the rest of the padding.
            std::vector<float> expected(8000, 0.0f);
            expected.insert(expected.end(), c.samples, 0.5f);
            expected.resize(c.engineSamples, 0.0f);
            EXPECT_EQ(audio, expected);
        }
        auto messages = transcriptionLog();
        EXPECT_EQ(std::vector<std::string>(messages.begin() + logBefore, messages.end()), c.log);
    }
}

TEST_F(WhisperServiceTest, EngineOutputIsJoinedCleanedAndTrimmed) {
    struct Case {
        const char* name;
        FakeSpeechEngine::Reply reply;
        std::optional<std::string> text;  // none: noSpeechDetected
        std::string log;
    };
    const Case cases[] = {
        {"two results", FakeSpeechEngine::texts({" Hello", "world. \n"}), "Hello world.",
         "Transcribed 1.00s -> 12 characters"},
        {"annotation between spaces", FakeSpeechEngine::texts({" [BLANK_AUDIO] "}), std::nullopt,
         "Transcription of 1.00s returned no text"},
        {"only annotations and line breaks", FakeSpeechEngine::texts({"[MUSIC]", "\n[SILENCE]\u00a0"}), std::nullopt,
         "Transcription of 1.00s returned no text"},
        {"no results", FakeSpeechEngine::texts({}), std::nullopt, "Transcription of 1.00s returned no text"},
        {"annotations inside text", FakeSpeechEngine::texts({"[SILENCE]Hi[BLANK_AUDIO] there[MUSIC]"}), "Hi there",
         "Transcribed 1.00s -> 8 characters"},
        {"markers are case-sensitive", FakeSpeechEngine::texts({"[music] Grüße"}), "[music] Grüße",
         "Transcribed 1.00s -> 13 characters"},
    };
    load();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        factory->engine->script(c.reply);
        auto logBefore = transcriptionLog().size();
        auto result = transcribe(std::vector<float>(16000, 0.1f));
        if (c.text) {
            ASSERT_TRUE(result) << result.error().errorDescription();
            EXPECT_EQ(*result, *c.text);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), WhisperError::noSpeechDetected());
            EXPECT_EQ(result.error().errorDescription(), "No speech detected.");
        }
        EXPECT_EQ(transcriptionLog().back(), c.log);
        EXPECT_EQ(transcriptionLog().size(), logBefore + 2) << "padding line plus outcome line";
    }
}

TEST_F(WhisperServiceTest, LanguageIsPassedOnlyWhenGiven) {
    load();
    transcribe(std::vector<float>(100), std::nullopt);
    transcribe(std::vector<float>(100), "de");
    auto calls = factory->engine->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].options.language, std::nullopt);
    EXPECT_EQ(calls[1].options.language, "de");
    EXPECT_FALSE(calls[1].options.translate);
}

TEST_F(WhisperServiceTest, EachTranscriptionTakesTheVocabularyOfItsStart) {
    load();
    transcribe(std::vector<float>(100));  // no vocabulary source
    service.vocabulary = [this] { return preferences.vocabulary(); };
    transcribe(std::vector<float>(100));  // nothing stored
    preferences.setVocabulary({});
    transcribe(std::vector<float>(100));
    preferences.setVocabulary({"Kubernetes", "Jane Doe"});
    transcribe(std::vector<float>(100));
    auto calls = factory->engine->calls();
    ASSERT_EQ(calls.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(calls[i].options.vocabulary.empty()) << "call " << i;
    EXPECT_EQ(calls[3].options.vocabulary, (std::vector<std::string>{"Kubernetes", "Jane Doe"}));
}

TEST_F(WhisperServiceTest, FailuresCarryTheirTexts) {
    auto early = transcribe(std::vector<float>(100));
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error().errorDescription(), "Whisper model is still loading. Please try again in a moment.");
    EXPECT_TRUE(factory->engine->calls().empty());

    load();
    factory->engine->script(FakeSpeechEngine::error("out of memory"));
    auto failed = transcribe(std::vector<float>(100));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), WhisperError::transcriptionFailed("out of memory"));
    EXPECT_EQ(failed.error().errorDescription(), "Transcription failed: out of memory");

    // A stopped engine call is a cancellation, never "Transcription failed: cancelled".
    factory->engine->script(fail(SpeechEngineError::cancelled("cancelled")));
    auto stopped = transcribe(std::vector<float>(100));
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), WhisperError::cancelled());
}

}  // namespace
}  // namespace wordlark
