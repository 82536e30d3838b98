// wordlarkctl transcribe, run as a user would run it, with a small synthetic
// model (its text is gibberish: these tests check the plumbing, the options
// and the errors, not the words).

#include "media/MediaFixtures.h"
#include "support/ShellRun.h"
#include "support/SubtitleCues.h"
#include "support/SyntheticModel.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <regex>

namespace wordlark {
namespace {

using testing::makeMediaFile;
using testing::sineInput;

class TranscribeCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!testing::haveFfmpegTool()) return;
        files = new testing::TempDir;
        const auto& dir = *files;
        testing::SyntheticModelSpec spec;
        spec.seed = 7;
        std::filesystem::create_directories(dir / "models");
        testing::writeSyntheticModel(spec, dir / "models" / "ggml-test.bin");
        ready = makeMediaFile(sineInput(440, 44100, 2) + " -ac 2", dir / "TALK.WAV") &&
                makeMediaFile(sineInput(330, 8000, 7), dir / "long.flac") &&
                makeMediaFile("-f lavfi -i color=c=black:s=64x48:d=1 -c:v mpeg4", dir / "silent.mp4") &&
                makeMediaFile(sineInput(440, 48000, 1) + " -c:a wmav2 -f asf", dir / "song.wma");
    }
    static void TearDownTestSuite() {
        delete files;
        files = nullptr;
    }
    void SetUp() override {
        if (!files) GTEST_SKIP() << "the ffmpeg tool is not installed";
        ASSERT_TRUE(ready) << "could not make the test files";
    }

    struct Run {
        int status;
        std::string out;
        std::string err;         // without the engine's line
        std::string engineLine;  // "Speech engine: …" (model, kernels, threads) of --verbose
    };

    // Runs wordlarkctl transcribe in the test folder with a home of its own.
    Run transcribe(const std::string& args, const testing::TempDir& home) {
        const auto errors = home / "stderr.txt";
        auto run = testing::runShell("cd '" + files->path().string() + "' && XDG_CONFIG_HOME='" +
                                     (home / "config").string() + "' XDG_DATA_HOME='" + (home / "data").string() +
                                     "' '" WORDLARKCTL_PATH "' transcribe " + args + " 2>'" + errors.string() + "'");
        std::ifstream in(errors);
        std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string engineLine;
        if (err.starts_with("Speech engine: ")) {
            const auto end = err.find('\n');
            engineLine = err.substr(0, end);
            err.erase(0, end == std::string::npos ? end : end + 1);
        }
        return {run.status, run.out, err, engineLine};
    }
    Run transcribe(const std::string& args) { return transcribe(args, home); }

    static std::string model() { return (*files / "models" / "ggml-test.bin").string(); }

    static inline testing::TempDir* files = nullptr;
    static inline bool ready = false;
    testing::TempDir home;
};

TEST_F(TranscribeCommand, PrintsTheTextOfEachFile) {
    auto one = transcribe("--model " + model() + " TALK.WAV");
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.err, "");
    ASSERT_FALSE(one.out.empty());
    EXPECT_EQ(one.out.back(), '\n');

    auto two = transcribe("--model " + model() + " TALK.WAV long.flac");
    EXPECT_EQ(two.status, 0) << two.err;
    EXPECT_TRUE(two.out.starts_with("==> TALK.WAV <==\n" + one.out)) << two.out;
    EXPECT_NE(two.out.find("\n==> long.flac <==\n"), std::string::npos) << two.out;
}

TEST_F(TranscribeCommand, WithoutAModelOptionTheApplicationsModelIsUsed) {
    auto none = transcribe("TALK.WAV");
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "Transcription failed: Model not found — please complete setup first\n");

    auto folder = home / "data" / "Wordlark" / "Models" / "openai_whisper-small";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(model(), folder / "ggml-small.bin");
    auto write = testing::runShell("XDG_CONFIG_HOME='" + (home / "config").string() + "' '" WORDLARKCTL_PATH
                                   "' defaults write downloadedModelPath -string '" + folder.string() + "'");
    ASSERT_EQ(write.status, 0);

    auto app = transcribe("TALK.WAV");
    EXPECT_EQ(app.status, 0) << app.err;
    EXPECT_EQ(app.out, transcribe("--model " + model() + " TALK.WAV").out);
}

TEST_F(TranscribeCommand, DiagnosticOptionsReachTheEngine) {
    const std::regex tokenLines("([0-9]+( [0-9]+)*\n)+");
    struct Case {
        const char* options;
        bool printsTokens;
    } cases[] = {
        {"--tokens", true},
        {"--raw --no-fallback --tokens", true},
        {"--raw --no-fallback --no-timestamps --tokens", true},
        {"--raw --no-fallback --language en", false},
        {"--no-postprocess --no-timestamps", false},
        {"--suppress-non-speech --suppress-blank --condition-on-previous --tokens", true},
    };
    std::map<std::string, std::string> printed;
    for (const auto& c : cases) {
        auto run = transcribe(std::string("--model ") + model() + " " + c.options + " long.flac");
        EXPECT_EQ(run.status, 0) << c.options << ": " << run.err;
        if (c.printsTokens) {
            EXPECT_TRUE(std::regex_match(run.out, tokenLines)) << c.options << ": " << run.out;
        }
        printed[c.options] = run.out;
    }
    EXPECT_NE(printed["--raw --no-fallback --tokens"], printed["--raw --no-fallback --no-timestamps --tokens"])
        << "the no-timestamps token changes the decoding";
}

TEST_F(TranscribeCommand, TheThreadCountOfTheOptionOrTheSettingLeavesTheTextAsItIs) {
    const auto expected = transcribe("--model " + model() + " --verbose --tokens long.flac");
    ASSERT_EQ(expected.status, 0) << expected.err;
    EXPECT_NE(expected.engineLine.find("(one per core"), std::string::npos) << expected.engineLine;
    struct Case {
        const char* option;
        const char* said;  // in the engine's line
    } cases[] = {
        {"--threads 1", ", 1 thread (as requested"},
        {"--threads 0", "(one per core"},
        {"--threads 100000", "(100000 requested, limited to the CPUs allowed"},
    };
    for (const auto& c : cases) {
        auto run = transcribe("--model " + model() + " " + c.option + " --verbose --tokens long.flac");
        EXPECT_EQ(run.status, 0) << c.option << ": " << run.err;
        EXPECT_EQ(run.out, expected.out) << c.option;
        EXPECT_NE(run.engineLine.find(c.said), std::string::npos) << run.engineLine;
    }
    auto write = testing::runShell("XDG_CONFIG_HOME='" + (home / "config").string() + "' '" WORDLARKCTL_PATH
                                   "' defaults write engineThreads -int 2");
    ASSERT_EQ(write.status, 0);
    auto setting = transcribe("--model " + model() + " --verbose --tokens long.flac");
    EXPECT_EQ(setting.status, 0) << setting.err;
    EXPECT_EQ(setting.out, expected.out);
    EXPECT_NE(setting.engineLine.find(" requested"), std::string::npos) << setting.engineLine;
}

TEST_F(TranscribeCommand, PrintsSubtitlesAndJsonWithTimesInTheFile) {
    struct Case {
        const char* file;
        double seconds;
    } cases[] = {{"TALK.WAV", 2}, {"long.flac", 7}};  // padded, and cut at pauses
    for (const auto& c : cases) {
        for (bool webVtt : {false, true}) {
            SCOPED_TRACE(std::string(c.file) + (webVtt ? " vtt" : " srt"));
            auto run = transcribe("--model " + model() + " --output-format " + (webVtt ? "vtt " : "srt ") + c.file);
            ASSERT_EQ(run.status, 0) << run.err;
            const auto cues = testing::parseSubtitleCues(run.out, webVtt);
            ASSERT_TRUE(cues) << run.out;
            ASSERT_FALSE(cues->empty()) << run.out;
            double previousEnd = 0;
            for (const auto& cue : *cues) {
                EXPECT_GE(cue.start, previousEnd) << run.out;
                EXPECT_GE(cue.end, cue.start) << run.out;
                EXPECT_LE(cue.end, c.seconds + 0.001) << run.out;
                previousEnd = cue.end;
            }
        }
        auto run = transcribe("--model " + model() + " --output-format json " + c.file);
        ASSERT_EQ(run.status, 0) << run.err;
        const auto json = nlohmann::json::parse(run.out);
        EXPECT_FALSE(json["text"].get<std::string>().empty());
        ASSERT_FALSE(json["segments"].empty());
        for (const auto& segment : json["segments"]) {
            EXPECT_LE(segment["start"].get<double>(), segment["end"].get<double>());
            ASSERT_FALSE(segment["tokens"].empty());
            for (const auto& token : segment["tokens"]) {
                EXPECT_TRUE(token["id"].is_number_integer());
                EXPECT_GE(token["probability"].get<double>(), 0.0);
                EXPECT_LE(token["probability"].get<double>(), 1.0);
            }
        }
    }
}

TEST_F(TranscribeCommand, FailuresPrintTheirTextAndExitWithOne) {
    struct Case {
        std::string args;
        int status;
        std::string err;
    } cases[] = {
        {"song.wma", 1, "Unsupported file format.\n"},
        {"silent.mp4", 1, "Transcription failed: No audio track found in video file.\n"},
        {"missing.wav", 1, "Transcription failed: The file could not be found.\n"},
        {"--language xx TALK.WAV", 1, "Transcription failed: The speech model does not know the language \"xx\".\n"},
        {"TALK.WAV missing.wav", 1, "missing.wav: Transcription failed: The file could not be found.\n"},
    };
    for (const auto& c : cases) {
        auto run = transcribe("--model " + model() + " " + c.args);
        EXPECT_EQ(run.status, c.status) << c.args;
        EXPECT_EQ(run.err, c.err) << c.args;
    }
    auto badModel = transcribe("--model " + (files->path() / "TALK.WAV").string() + " TALK.WAV");
    EXPECT_EQ(badModel.status, 1);
    EXPECT_TRUE(badModel.err.starts_with("Could not load the speech model TALK.WAV: ")) << badModel.err;
}

TEST_F(TranscribeCommand, BadUsageExitsWithTwo) {
    for (const char* args : {"", "--model", "--language", "--frobnicate TALK.WAV", "--model '' TALK.WAV",
                             "--output-format", "--output-format docx TALK.WAV", "--threads", "--threads x TALK.WAV",
                             "--threads -1 TALK.WAV", "--threads 2x TALK.WAV"}) {
        auto run = transcribe(args);
        EXPECT_EQ(run.status, 2) << args;
        EXPECT_NE(run.err.find("usage: wordlarkctl transcribe"), std::string::npos) << args;
        EXPECT_EQ(run.out, "") << args;
    }
}

}  // namespace
}  // namespace wordlark
