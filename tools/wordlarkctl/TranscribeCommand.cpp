// wordlarkctl transcribe [--model PATH] [--language CODE] [--no-postprocess] [--threads N]
//                        [--output-format txt|srt|vtt|json] [--suppress-non-speech]
//                        [--suppress-blank] [--condition-on-previous]
//                        [--prompt TEXT] [--raw] [--no-fallback] [--no-timestamps] [--tokens]
//                        [--verbose] FILE...
//
// Transcribes audio and video files the way the file-transcription window
// does: the file is decoded to 16 kHz mono, transcribed by the speech engine
// (short files padded, longer ones cut at pauses), stripped of the engine's
// markers, and post-processed with the user's switches and rules. The text
// is printed; a failure prints its text on standard error and the exit
// status is 1.
//
// --output-format srt, vtt or json prints the segments with their times in
// the file instead (SubRip or WebVTT subtitles; JSON with the text and each
// segment's start, end, text and tokens with probabilities); their texts are
// not post-processed. Decoding choices beyond the dictation defaults:
//   --suppress-non-speech   never sample symbols that are not speech
//                           (brackets, music signs, …)
//   --suppress-blank        never start a window's text with a space or end it empty
//   --condition-on-previous each window's prompt is the text before it
//                           (dropped after an uncertain window)
//   --prompt TEXT           words and phrases, separated by commas, to steer
//                           spelling, in place of the user's vocabulary for
//                           this run ("" for none); later ones are left out
//                           past the prompt limit
//
// Without --model the model the application uses is taken. --threads N runs
// the engine on N threads (0: one per core of the CPUs this process may use,
// the default; at most one per CPU it may use); without it the application's
// engineThreads setting applies. For diagnosis:
//   --raw            the engine alone on the whole file in 30-second windows:
//                    no padding, no voice-activity chunking, no clean-up or
//                    postprocessing
//   --no-fallback    temperature 0 only, without the fallback thresholds
//   --no-timestamps  decode without timestamp tokens
//   --tokens         print each segment's token ids instead of the text, one
//                    segment per line
//   --verbose        name the model, the kernel set and the thread count on standard error

#include "Commands.h"

#include "dispatch/NotificationCenter.h"
#include "engine/Kernels.h"
#include "engine/WhisperEngine.h"
#include "platform/linux/FfmpegMediaReader.h"
#include "platform/linux/FileDefaultsStore.h"
#include "platform/linux/XdgPaths.h"
#include "preferences/Preferences.h"
#include "speech/MediaFileTypes.h"
#include "speech/ModelLocation.h"
#include "speech/TranscribeFileViewModel.h"
#include "speech/TranscriptFormats.h"
#include "speech/WhisperService.h"
#include "text/CancelPhrases.h"
#include "text/PostprocessingService.h"
#include "text/SmartInsertionText.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>

namespace wordlark::ctl {

namespace {

struct TranscribeOptions {
    std::optional<std::string> model;
    std::optional<std::string> language;
    std::optional<std::string> prompt;  // none: the user's vocabulary
    std::optional<int> threads;         // none: the engineThreads setting
    bool postprocess = true;
    bool raw = false;
    bool fallback = true;
    bool timestamps = true;
    bool tokens = false;
    bool verbose = false;
    bool suppressNonSpeech = false;
    bool suppressBlank = false;
    bool conditionOnPrevious = false;
    TranscriptFormat format = TranscriptFormat::txt;
    std::vector<std::string> files;
};

int usage(const std::string& problem) {
    std::fprintf(stderr,
                 "wordlarkctl transcribe: %s\n"
                 "usage: wordlarkctl transcribe [--model PATH] [--language CODE] [--no-postprocess] [--threads N]\n"
                 "                              [--output-format txt|srt|vtt|json] [--suppress-non-speech]\n"
                 "                              [--suppress-blank] [--condition-on-previous] [--prompt TEXT]\n"
                 "                              [--raw] [--no-fallback] [--no-timestamps] [--tokens]\n"
                 "                              [--verbose] FILE...\n",
                 problem.c_str());
    return 2;
}

// Parses the arguments; a text of what is wrong otherwise.
Result<TranscribeOptions, std::string> parse(const Args& args) {
    TranscribeOptions options;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            options.files.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--model" || arg == "--language") {
            if (i + 1 >= args.size() || args[i + 1].empty()) return fail(arg + " needs a value");
            (arg == "--model" ? options.model : options.language) = args[++i];
        } else if (arg == "--threads") {
            if (i + 1 >= args.size()) return fail(arg + " needs a value");
            const std::string& value = args[++i];
            int count = -1;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), count);
            if (error != std::errc() || end != value.data() + value.size() || count < 0) {
                return fail("--threads needs a whole number, 0 or more (0: one per core), not '" + value + "'");
            }
            options.threads = count;
        } else if (arg == "--prompt") {
            if (i + 1 >= args.size()) return fail(arg + " needs a value");
            options.prompt = args[++i];
        } else if (arg == "--output-format") {
            if (i + 1 >= args.size()) return fail(arg + " needs a value");
            auto format = transcriptFormatNamed(args[++i]);
            if (!format) return fail("unknown output format '" + args[i] + "' (txt, srt, vtt or json)");
            options.format = *format;
        } else if (arg == "--suppress-non-speech") {
            options.suppressNonSpeech = true;
        } else if (arg == "--suppress-blank") {
            options.suppressBlank = true;
        } else if (arg == "--condition-on-previous") {
            options.conditionOnPrevious = true;
        } else if (arg == "--no-postprocess") {
            options.postprocess = false;
        } else if (arg == "--raw") {
            options.raw = true;
        } else if (arg == "--no-fallback") {
            options.fallback = false;
        } else if (arg == "--no-timestamps") {
            options.timestamps = false;
        } else if (arg == "--tokens") {
            options.tokens = true;
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else {
            return fail("unknown option '" + arg + "'");
        }
    }
    if (options.files.empty()) return fail(std::string("no file given"));
    return options;
}

std::string failedText(const std::string& message) {
    return WhisperError::transcriptionFailed(message).errorDescription();
}

// The service's messages have no reader here.
class DiscardedLog final : public UnifiedLog {
public:
    void log(std::string_view, LogLevel, std::string_view) override {}
};

class FileTranscriber {
public:
    FileTranscriber(const TranscribeOptions& options, SpeechEngine& engine, Preferences preferences)
        : options_(options), engine_(engine), preferences_(preferences), postprocessing_(preferences) {
        decoding_.language = options.language;
        decoding_.withoutTimestamps = !options.timestamps;
        if (options.suppressNonSpeech) decoding_.suppressTokens.push_back(-1);
        decoding_.suppressBlank = options.suppressBlank;
        decoding_.conditionOnPreviousText = options.conditionOnPrevious;
        decoding_.vocabulary = options.prompt ? parseCancelPhrasesText(*options.prompt) : preferences.vocabulary();  // the same comma-separated form
        if (!options.fallback) {
            decoding_.temperatureFallbackCount = 0;
            decoding_.compressionRatioThreshold.reset();
            decoding_.logProbThreshold.reset();
            decoding_.firstTokenLogProbThreshold.reset();
            decoding_.noSpeechThreshold.reset();
        }
    }

    // What to print for the file, or the error text.
    Result<std::string, std::string> run(const std::filesystem::path& file) {
        if (mediaFileKind(file) == MediaFileKind::unsupported) return fail(unsupportedFileFormatText());
        auto samples = readMediaSamples(reader_, file);
        if (!samples) return fail(failedText(samples.error().message));

        auto results = options_.raw ? engine_.transcribe(*samples, decoding_)
                                    : transcribeClip(engine_, logger_, *samples, decoding_);
        if (!results) return fail(failedText(results.error().message));
        if (options_.tokens) return tokenLines(*results);
        std::string text;
        if (options_.raw) {
            text = rawText(*results);
        } else {
            text = joinedTranscript(*results);
            if (text.empty()) return fail(WhisperError::noSpeechDetected().errorDescription());
            if (options_.postprocess) text = postprocessFileTranscript(text, preferences_, postprocessing_);
        }
        if (options_.format == TranscriptFormat::txt) return text;
        const double padding = options_.raw ? 0.0 : clipLeadingSilence(samples->size());
        const auto segments = fileSegments(*results, padding, double(samples->size()) / kSpeechSampleRate);
        auto formatted = formatTranscript(options_.format, text, segments);
        if (!formatted.empty() && formatted.back() == '\n') formatted.pop_back();  // printed with a line end
        return formatted;
    }

private:
    static std::string tokenLines(const std::vector<TranscriptionResult>& results) {
        std::string lines;
        for (const auto& result : results) {
            for (const auto& segment : result.segments) {
                std::string line;
                for (int token : segment.tokens) line += (line.empty() ? "" : " ") + std::to_string(token);
                lines += line + "\n";
            }
        }
        if (!lines.empty()) lines.pop_back();
        return lines;
    }

    static std::string rawText(const std::vector<TranscriptionResult>& results) {
        std::string text;
        for (const auto& result : results) text += (text.empty() ? "" : " ") + result.text;
        return trimWhitespaceAndNewlines(text);
    }

    const TranscribeOptions& options_;
    SpeechEngine& engine_;
    Preferences preferences_;
    PostprocessingService postprocessing_;
    FfmpegMediaReader reader_;
    DiscardedLog log_;
    Logger logger_{log_, "transcription"};
    DecodingOptions decoding_;
};

}  // namespace

int runTranscribe(const Args& args) {
    auto options = parse(args);
    if (!options) return usage(options.error());

    const Paths paths = xdgPaths();
    NotificationCenter center;
    FileDefaultsStore store(paths.preferencesFile, center);
    Preferences preferences(store);

    std::optional<std::string> model = options->model;
    if (!model) model = ModelLocation(paths.modelsDirectory, preferences).storedModelPath();
    if (!model) {
        std::fprintf(stderr, "%s\n", failedText("Model not found — please complete setup first").c_str());
        return 1;
    }
    SpeechEngineConfiguration configuration;
    configuration.modelFolder = *model;
    configuration.verbose = false;  // standard output carries the text alone
    configuration.threads =
        options->threads.value_or(int(std::clamp<std::int64_t>(preferences.engineThreads(), 0, 1 << 16)));
    auto engine = engine::WhisperEngineFactory().create(configuration);
    if (!engine) {
        std::fprintf(stderr, "%s\n", engine.error().message.c_str());
        return 1;
    }
    if (options->verbose) {
        // Which kernels serve this processor, and on how many threads.
        const auto* whisper = dynamic_cast<const engine::WhisperEngine*>(engine->get());
        std::fprintf(stderr, "Speech engine: %s, %s%s\n", model->c_str(), engine::activeKernelChoice().description.c_str(),
                     whisper ? (", " + whisper->threadChoice().describe()).c_str() : "");
    }

    FileTranscriber transcriber(*options, **engine, preferences);
    const bool several = options->files.size() > 1;
    int status = 0;
    for (const auto& file : options->files) {
        auto printed = transcriber.run(file);
        if (several) std::printf("==> %s <==\n", file.c_str());
        if (printed) {
            std::printf("%s\n", printed->c_str());
        } else {
            std::fflush(stdout);
            const std::string line = several ? file + ": " + printed.error() : printed.error();
            std::fprintf(stderr, "%s\n", line.c_str());
            status = 1;
        }
        std::fflush(stdout);
    }
    return status;
}

}  // namespace wordlark::ctl
