// A file's timed transcript: segments placed on the file's time line and
// written as text, SubRip, WebVTT and JSON.

#include "speech/TranscriptFormats.h"
#include "support/SubtitleCues.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace wordlark {
namespace {

TranscriptionSegment segment(double start, double end, std::string text, std::vector<int> tokens = {1},
                             std::vector<float> probabilities = {0.5f}) {
    return {std::move(text), start, end, std::move(tokens), std::move(probabilities)};
}

TEST(TranscriptFormats, PlacesSegmentsOnTheFilesTimeLine) {
    struct Case {
        const char* name;
        std::vector<TranscriptionResult> results;
        double padding, duration;
        std::vector<std::pair<double, double>> expected;
    };
    auto result = [](std::vector<TranscriptionSegment> segments) { return TranscriptionResult{"", segments, "en"}; };
    const Case cases[] = {
        {"voice-activity chunks in order", {result({segment(0, 2, " a"), segment(2, 4.5, " b")}), result({segment(22.3, 25, " c")})},
         0, 40, {{0, 2}, {2, 4.5}, {22.3, 25}}},
        {"padding taken off and the ends kept in the audio", {result({segment(0.5, 1.2, " a"), segment(1.2, 3.9, " b")})},
         0.5, 3, {{0, 0.7}, {0.7, 3}}},
        {"overlap and reversed times mended", {result({segment(1, 3, " a"), segment(2.5, 2, " b"), segment(4, 3.5, " c")})},
         0, 10, {{1, 3}, {3, 3}, {4, 4}}},
        {"markers and blank segments dropped", {result({segment(0, 1, " [BLANK_AUDIO]"), segment(1, 2, "  "), segment(2, 3, " ok ")})},
         0, 10, {{2, 3}}},
    };
    for (const Case& c : cases) {
        const auto segments = fileSegments(c.results, c.padding, c.duration);
        std::vector<std::pair<double, double>> times;
        for (const auto& s : segments) times.emplace_back(s.start, s.end);
        ASSERT_EQ(times.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < times.size(); ++i) {
            EXPECT_NEAR(times[i].first, c.expected[i].first, 1e-9) << c.name << " #" << i;
            EXPECT_NEAR(times[i].second, c.expected[i].second, 1e-9) << c.name << " #" << i;
        }
    }
    const auto cleaned = fileSegments({result({segment(2, 3, " ok [MUSIC] ")})}, 0, 10);
    EXPECT_EQ(cleaned.at(0).text, "ok");
}

TEST(TranscriptFormats, SubtitlesReadBackAsWritten) {
    const std::vector<TranscriptionSegment> segments = {
        segment(0, 1.5, "Hello world."),
        segment(1.5, 62.25, "Crème brûlée, 我们 🎉"),
        segment(3725.004, 3726, "a --> b\nwith a break\n\nand a blank line"),
    };
    for (bool webVtt : {false, true}) {
        const auto written = formatTranscript(webVtt ? TranscriptFormat::vtt : TranscriptFormat::srt, "", segments);
        const auto cues = testing::parseSubtitleCues(written, webVtt);
        ASSERT_TRUE(cues) << written;
        ASSERT_EQ(cues->size(), segments.size()) << written;
        double previousEnd = 0;
        for (std::size_t i = 0; i < cues->size(); ++i) {
            const auto& cue = (*cues)[i];
            EXPECT_NEAR(cue.start, segments[i].start, 0.0005) << written;
            EXPECT_NEAR(cue.end, segments[i].end, 0.0005) << written;
            EXPECT_GE(cue.start, previousEnd);
            EXPECT_GE(cue.end, cue.start);
            previousEnd = cue.end;
        }
        EXPECT_EQ((*cues)[1].text, "Crème brûlée, 我们 🎉");
        EXPECT_EQ((*cues)[2].text, "a -> b with a break  and a blank line");
    }
    EXPECT_NE(formatTranscript(TranscriptFormat::srt, "", segments).find("01:02:05,004 --> 01:02:06,000"), std::string::npos);
}

TEST(TranscriptFormats, JsonCarriesSegmentsAndTokenProbabilities) {
    const std::vector<TranscriptionSegment> segments = {
        segment(0, 1.5, "Hello", {50364, 2425, 50439}, {0.25f, 0.875f, 1.0f}),
        segment(1.5, 2, "bad \xC3", {1}, {0.5f}),  // an incomplete character never breaks the output
    };
    const auto parsed = nlohmann::json::parse(formatTranscript(TranscriptFormat::json, "Hello there", segments));
    EXPECT_EQ(parsed["text"], "Hello there");
    ASSERT_EQ(parsed["segments"].size(), 2u);
    const auto& first = parsed["segments"][0];
    EXPECT_EQ(first["start"], 0.0);
    EXPECT_EQ(first["end"], 1.5);
    EXPECT_EQ(first["text"], "Hello");
    ASSERT_EQ(first["tokens"].size(), 3u);
    EXPECT_EQ(first["tokens"][1]["id"], 2425);
    EXPECT_DOUBLE_EQ(first["tokens"][1]["probability"].get<double>(), 0.875);
    EXPECT_EQ(formatTranscript(TranscriptFormat::txt, "Hello there", segments), "Hello there\n");
}

TEST(TranscriptFormats, KnowsItsFormatNames) {
    for (auto name : {"txt", "srt", "vtt", "json"}) {
        const auto format = transcriptFormatNamed(name);
        ASSERT_TRUE(format) << name;
        EXPECT_EQ(transcriptFormatName(*format), name);
    }
    EXPECT_FALSE(transcriptFormatNamed("SRT"));
    EXPECT_FALSE(transcriptFormatNamed("docx"));
}

}  // namespace
}  // namespace wordlark
