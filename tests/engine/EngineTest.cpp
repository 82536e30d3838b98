// The engine end to end on a small synthetic model, and the voice-activity
// chunking it uses for long recordings.

#include "EngineTestSupport.h"
#include "engine/VocabularyPrompt.h"
#include "speech/VoiceActivity.h"
#include "engine/WhisperEngine.h"
#include "support/Capture.h"

#include <thread>

namespace wordlark::engine::testing {
namespace {

// Random weights say nothing sensible; a short sample length keeps runs quick.
DecodingOptions quickOptions() {
    DecodingOptions o;
    o.language = "en";
    o.sampleLength = 6;
    o.temperatureFallbackCount = 0;
    return o;
}

// Noise within ±0.05 plus a sine of amplitude 0.3, which at 0.05 radians a sample and 16000
// samples a second is about 127 Hz. The seed is fixed, so the same length gives the same samples
// on each call.
std::vector<float> tones(double seconds) {
    auto samples = noise(std::size_t(seconds * 16000), 0.05f, 21);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] += 0.3f * float(std::sin(double(i) * 0.05));
    return samples;
}

TEST(WhisperEngine, TranscribesWindowByWindowAndReportsProgress) {
    // One engine serves the cases in turn, so anything a run left behind would show in the next.
    WhisperEngine engine(loadSynthetic({}), 2);
    struct Case {
        const char* name;
        double seconds;
        ChunkingStrategy chunking;
    };
    // 60.5 s is two windows of 30 s and a remainder of 0.5 s, which must still be reported as a
    // window. 70 s is too long for two chunks of at most 30 s.
    const Case cases[] = {
        {"windows of one recording", 45, ChunkingStrategy::none},
        {"a last half second in a window of its own", 60.5, ChunkingStrategy::none},
        {"voice-activity chunks", 70, ChunkingStrategy::voiceActivity},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TranscriptionProgress> progress;
        TranscribeControls controls;
        controls.onProgress = [&](const TranscriptionProgress& p) { progress.push_back(p); };
        DecodingOptions options = quickOptions();
        options.chunkingStrategy = c.chunking;
        auto results = engine.transcribe(tones(c.seconds), options, controls);
        ASSERT_TRUE(results.ok()) << results.error().message;
        // With a single report the checks on counting below would hold almost by themselves.
        ASSERT_GE(progress.size(), 2u);
        for (std::size_t i = 0; i < progress.size(); ++i) {
            EXPECT_EQ(progress[i].windowsDone, int(i) + 1);
            // The total is compared with the count done at that moment, not with a fixed number.
            // It has to match exactly only in the last report.
            EXPECT_GE(progress[i].windowsTotal, progress[i].windowsDone);
        }
        EXPECT_EQ(progress.back().windowsDone, progress.back().windowsTotal);
        // Times on the recording's time line (chunk offsets included), in
        // order, within the audio.
        double previousStart = 0;
        // previousStart is not reset between results. A second chunk whose times lacked its offset
        // would begin again near 0, before the last start of the chunk ahead of it, and fail.
        for (const auto& result : *results) {
            for (const auto& segment : result.segments) {
                EXPECT_GE(segment.start, previousStart);
                EXPECT_LE(segment.start, segment.end);
                // The last window reaches past the end of the recording, so an end time must be
                // held to the audio: at 60.5 s of sound, a segment ending at 61 would be wrong.
                EXPECT_LE(segment.end, c.seconds);
                EXPECT_FALSE(segment.tokens.empty());
                EXPECT_EQ(segment.tokenProbabilities.size(), segment.tokens.size());
                previousStart = segment.start;
            }
        }
    }
}

TEST(WhisperEngine, RunsTheLayoutOfLargeV3) {
    // 128 mel bins, 51866 tokens with a hundredth language, and (as in the
    // turbo model) more encoder than decoder layers.
    SyntheticModelSpec spec;
    // Three encoder layers against one decoder layer: code that took one count for the other would
    // miss tensors or look for ones that are not there.
    spec.mels = 128;
    spec.audioLayers = 3;
    spec.textLayers = 1;
    auto model = loadSynthetic(spec);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->hparams().nMels, 128);
    EXPECT_EQ(model->melFilters().size(), 128u * 201u);
    // One more than the 51865 tokens of the other multilingual layout; the extra one is the
    // hundredth language's.
    EXPECT_EQ(model->vocabulary().size(), 51866);
    EXPECT_EQ(model->vocabulary().languageCount(), 100);

    WhisperEngine engine(model, 2);
    DecodingOptions options = quickOptions();
    // Cantonese is the language this layout adds, so the call can succeed only if the hundredth
    // language is known.
    options.language = "yue";
    // Four times the sample length of the other tests, to give the check on token kinds below more
    // to look at.
    options.sampleLength = 24;
    auto results = engine.transcribe(tones(3), options);
    ASSERT_TRUE(results.ok()) << results.error().message;
    for (const auto& result : *results) {
        EXPECT_EQ(result.language, "yue");
        for (const auto& segment : result.segments) {
            // Control tokens, such as those for language and task, must not reach the segments.
            for (int t : segment.tokens) EXPECT_TRUE(model->vocabulary().isText(t) || model->vocabulary().isTimestamp(t));
        }
    }
}

TEST(WhisperEngine, AVocabularyPastThePromptLimitLosesItsLastWordsWithOneLogLine) {
    WhisperEngine engine(loadSynthetic({}), 2);
    ASSERT_NE(engine.encoder(), nullptr);
    std::vector<std::string> many;
    for (int i = 0; i < 150; ++i) many.push_back("Name" + std::to_string(i));
    // Counted with the engine's own encoder, because the number depends on how the synthetic
    // vocabulary splits the names. The expected log line is built from it.
    const int leftOut = buildVocabularyPrompt(*engine.encoder(), many).wordsLeftOut;
    // Without a word left out, the last case would wait for a line that has no reason to appear.
    ASSERT_GT(leftOut, 0);
    struct Case {
        const char* name;
        std::vector<std::string> words;
        std::string logged;  // empty: no line
    };
    const Case cases[] = {
        {"none", {}, ""},
        {"a few", {"Kubernetes", "Jane Doe"}, ""},
        {"too many", many, "Vocabulary prompt: left out the last " + std::to_string(leftOut) + " words of 150 to stay within 223 tokens"},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case, so a line logged by an earlier one is not counted again.
        wordlark::testing::LogCapture log;
        DecodingOptions options = quickOptions();
        options.vocabulary = c.words;
        auto results = engine.transcribe(tones(2), options);
        ASSERT_TRUE(results.ok()) << c.name;
        int lines = 0;
        // Adds 1 for a matching line and 0 otherwise. Counting, rather than just searching, also
        // catches a line logged twice.
        for (const auto& line : log.lines()) lines += line.find("Vocabulary prompt") != std::string::npos;
        EXPECT_EQ(lines, c.logged.empty() ? 0 : 1) << c.name;
        if (!c.logged.empty()) {
            EXPECT_TRUE(log.contains(c.logged)) << c.name;
        }
    }
}

TEST(WhisperEngine, ConcurrentCallsGiveTheSameResultsAsOne) {
    WhisperEngine engine(loadSynthetic({}), 2);
    const auto audio = tones(3);
    // Flattens a run into its token ids. The space after each id keeps 12, 3 apart from 1, 23.
    auto text = [&] {
        auto r = engine.transcribe(audio, quickOptions());
        std::string all;
        for (const auto& result : *r) {
            for (const auto& segment : result.segments) {
                for (int t : segment.tokens) all += std::to_string(t) + " ";
            }
        }
        return all;
    };
    // Run before the second thread exists, as the reference for both concurrent runs.
    const std::string alone = text();
    std::string first, second;
    std::thread other([&] { second = text(); });
    first = text();
    // The other thread writes second, so it may be read only after the join.
    other.join();
    EXPECT_EQ(first, alone);
    EXPECT_EQ(second, alone);
}

TEST(WhisperEngine, FailsForCancellationAndUnknownLanguages) {
    WhisperEngine engine(loadSynthetic({}), 1);
    std::atomic<bool> cancelled{false};
    int windows = 0;
    TranscribeControls controls;
    controls.cancelled = &cancelled;
    controls.onProgress = [&](const TranscriptionProgress&) {
        ++windows;
        cancelled = true;  // cancelled during the first window
    };
    // 65 s takes more than one window, so there is work left to give up when the flag is set in
    // the first report.
    auto result = engine.transcribe(tones(65), quickOptions(), controls);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "cancelled");
    EXPECT_TRUE(result.error().isCancelled()) << "callers tell a cancellation by its kind";
    // The flag was noticed before a second window was reported.
    EXPECT_EQ(windows, 1);

    DecodingOptions klingon = quickOptions();
    klingon.language = "tlh";
    // The same engine is used after a cancelled run; the failure must now be about the language
    // and not a leftover of the cancellation.
    auto unknown = engine.transcribe(tones(1), klingon);
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().message, "The speech model does not know the language \"tlh\".");
    EXPECT_FALSE(unknown.error().isCancelled());

    // No audio is a success with an empty list, not an error.
    EXPECT_TRUE(engine.transcribe({}, quickOptions())->empty());
}

TEST(VoiceActivity, CutsLongAudioAtItsQuietestMoments) {
    // Equally loud everywhere except the pauses given in seconds.
    auto audio = [](double seconds, std::vector<std::pair<double, double>> pauses) {
        std::vector<float> samples(std::size_t(seconds * 16000));
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const double t = double(i) / 16000;
            bool quiet = false;
            for (auto [from, to] : pauses) quiet = quiet || (t >= from && t < to);
            // Alternating signs make any stretch outside the pauses equally loud, so no spot there
            // is quieter than another and only the pauses can attract a cut.
            samples[i] = quiet ? 0.0f : (i % 2 ? 0.2f : -0.2f);
        }
        return samples;
    };
    struct Case {
        const char* name;
        std::vector<float> samples;
        std::vector<AudioChunk> expected;
    };
    auto at = [](double seconds) { return std::size_t(seconds * 16000); };
    // A pause from 22.0 to 22.6 is cut at its middle, 22.3. With no pause in 70 s the cuts fall at
    // 22.5 and 45, and the last 25 s stay whole. With silence from 30 on, the chunk from 22.5 to
    // 45 is kept because it begins with sound, while the one from 45 to 60 is silent throughout
    // and dropped.
    const Case cases[] = {
        {"short audio stays whole", audio(12, {}), {{0, at(12)}}},
        {"cut in the middle of the pause", audio(50, {{22.0, 22.6}}), {{0, at(22.3)}, {at(22.3), at(50)}}},
        {"a pause too early does not count", audio(40, {{5, 6}, {20.0, 20.3}}), {{0, at(20.15)}, {at(20.15), at(40)}}},
        {"no pause: cut mid-way, at most 30 s", audio(70, {}), {{0, at(22.5)}, {at(22.5), at(45)}, {at(45), at(70)}}},
        {"silence dropped", audio(60, {{30, 60}}), {{0, at(22.5)}, {at(22.5), at(45)}}},
        {"all silent", audio(8, {{0, 8}}), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(chunkByVoiceActivity(c.samples), c.expected) << c.name;
}

}  // namespace
}  // namespace wordlark::engine::testing
