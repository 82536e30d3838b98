#include "speech/WhisperService.h"

#include "common/Log.h"
#include "speech/MediaFileTypes.h"
#include "speech/TranscriptFormats.h"
#include "text/SmartInsertionText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace wordlark {

namespace {

constexpr const char* kModelNotFound = "Model not found — please complete setup first";

void removeAll(std::string& text, std::string_view marker) {
    for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
        text.erase(at, marker.size());
    }
}

// The engine's 30-second windows over `sampleCount` samples, as first
// estimate of a file's progress.
int windowsIn(std::size_t sampleCount) {
    constexpr std::size_t kWindowSamples = 30 * kSpeechSampleRate;
    return static_cast<int>(std::max<std::size_t>(1, (sampleCount + kWindowSamples - 1) / kWindowSamples));
}

}  // namespace

std::string loggedSeconds(std::size_t sampleCount) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2fs", static_cast<double>(sampleCount) / kSpeechSampleRate);
    return buffer;
}

DecodingOptions dictationOptions(const std::optional<std::string>& language, std::vector<std::string> vocabulary) {
    DecodingOptions options;
    if (language) options.language = *language;
    options.vocabulary = std::move(vocabulary);
    return options;
}

Result<std::string, WhisperError> transcribeWith(SpeechEngine& engine, const Logger& logger,
                                                 const std::vector<float>& samples,
                                                 const std::optional<std::string>& language,
                                                 std::vector<std::string> vocabulary,
                                                 const TranscribeControls& controls,
                                                 std::vector<TranscriptionSegment>* segments) {
    auto n = samples.size();
    auto results = transcribeClip(engine, logger, samples, dictationOptions(language, std::move(vocabulary)), controls);
    if (!results) {
        if (results.error().isCancelled()) return fail(WhisperError::cancelled());
        return fail(WhisperError::transcriptionFailed(results.error().message));
    }
    auto text = transcriptOf(*results, n, logger);
    if (text && segments) *segments = fileSegments(*results, clipLeadingSilence(n), double(n) / kSpeechSampleRate);
    return text;
}

Result<std::string, WhisperError> transcriptOf(const std::vector<TranscriptionResult>& results,
                                               std::size_t sampleCount, const Logger& logger) {
    auto text = joinedTranscript(results);
    if (text.empty()) {
        logger.notice(concat("Transcription of ", loggedSeconds(sampleCount), " returned no text"));
        return fail(WhisperError::noSpeechDetected());
    }
    logger.notice(concat("Transcribed ", loggedSeconds(sampleCount), " -> ", characterCount(text), " characters"));
    return text;
}

std::optional<std::vector<float>> paddedShortClip(const std::vector<float>& samples, double windowClipTime) {
    if (samples.size() > kShortClipSampleLimit) return std::nullopt;
    auto windowClipSamples = static_cast<long>(std::lround(windowClipTime * kSpeechSampleRate));
    auto trailing = static_cast<std::size_t>(std::max<long>(windowClipSamples + 1600 - 8000, 8000));
    std::vector<float> padded;
    padded.reserve(kShortClipLeadingSilence + samples.size() + trailing);
    padded.insert(padded.end(), kShortClipLeadingSilence, 0.0f);
    padded.insert(padded.end(), samples.begin(), samples.end());
    padded.insert(padded.end(), trailing, 0.0f);
    return padded;
}

double clipLeadingSilence(std::size_t sampleCount) {
    return sampleCount <= kShortClipSampleLimit ? double(kShortClipLeadingSilence) / kSpeechSampleRate : 0.0;
}

Result<std::vector<TranscriptionResult>, SpeechEngineError> transcribeClip(SpeechEngine& engine, const Logger& logger,
                                                                          const std::vector<float>& samples,
                                                                          DecodingOptions options,
                                                                          const TranscribeControls& controls) {
    auto padded = paddedShortClip(samples, options.windowClipTime);
    options.chunkingStrategy = padded ? ChunkingStrategy::none : ChunkingStrategy::voiceActivity;
    if (padded) logger.notice(concat("Short clip ", loggedSeconds(samples.size()), " padded to ", loggedSeconds(padded->size())));
    return engine.transcribe(padded ? *padded : samples, options, controls);
}

std::string joinedTranscript(const std::vector<TranscriptionResult>& results) {
    std::string text;
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (i > 0) text += ' ';
        text += results[i].text;
    }
    return withoutMarkers(std::move(text));
}

std::string withoutMarkers(std::string text) {
    for (auto marker : {"[BLANK_AUDIO]", "[MUSIC]", "[SILENCE]"}) removeAll(text, marker);
    return trimWhitespaceAndNewlines(text);
}

void FileTask::cancel() {
    cancelled_.store(true, std::memory_order_release);
    for (auto earlier = previous_.lock(); earlier; earlier = earlier->previous_.lock()) {
        earlier->cancelled_.store(true, std::memory_order_release);
    }
}

WhisperService::WhisperService(dispatch::Dispatcher& dispatcher, ModelLocation location,
                               std::shared_ptr<SpeechEngineFactory> factory, std::shared_ptr<MediaReader> mediaReader,
                               UnifiedLog& log)
    : dispatcher_(dispatcher),
      location_(std::move(location)),
      factory_(std::move(factory)),
      mediaReader_(std::move(mediaReader)),
      logger_(log, "transcription") {}

WhisperService::~WhisperService() {
    // A file job still running stops at its next check instead of holding up
    // the file queue's shutdown for the rest of its file.
    if (currentFileTask_) currentFileTask_->cancel();
}

void WhisperService::ensureLoaded(Callback callback) {
    if (isReady()) {
        if (callback) dispatcher_.mainQueue().async(std::move(callback));
        return;
    }
    if (callback) pendingReadyCallbacks_.push_back(std::move(callback));
    if (isLoading_) return;
    isLoading_ = true;
    loadError_.reset();
    startLoad();
}

namespace {

// Creates (and so loads) an engine for the model at `path`. Any thread.
Result<std::shared_ptr<SpeechEngine>, std::string> createEngine(SpeechEngineFactory& factory,
                                                                const ModelLocation& location,
                                                                const std::filesystem::path& path, int threads) {
    SpeechEngineConfiguration configuration;
    configuration.modelFolder = path;
    configuration.threads = threads;
    configuration.downloadBase = location.modelsDirectory();
    configuration.verbose = true;
    auto created = factory.create(configuration);
    if (!created) return fail(created.error().message);
    return std::move(created.value());
}

}  // namespace

void WhisperService::loadInBackground(std::optional<std::filesystem::path> modelFolder, LoadFinish finish) {
    auto& main = dispatcher_.mainQueue();
    dispatcher_.globalQueue().async([location = location_, factory = factory_, folder = std::move(modelFolder), &main,
                                     threads = int(std::clamp<std::int64_t>(engineThreads ? engineThreads() : 0, 0, 1 << 16)),
                                     finish = lifetime_.guard(std::move(finish))]() mutable {
        auto path = folder;
        if (!path) {
            if (auto stored = location.storedModelPath()) path = *stored;
        }
        std::error_code ec;
        if (!folder && (!path || !std::filesystem::exists(*path, ec))) {
            auto text = WhisperError::transcriptionFailed(kModelNotFound).errorDescription();
            main.async([finish, text]() mutable { finish(fail(text), std::string()); });
            return;
        }
        auto outcome = createEngine(*factory, location, *path, threads);
        main.async([finish, outcome = std::move(outcome), path = path->string()]() mutable {
            finish(std::move(outcome), path);
        });
    });
}

void WhisperService::startLoad() {
    loadInBackground(std::nullopt,
                     [this](LoadOutcome outcome, const std::string& path) { finishLoad(std::move(outcome), path); });
}

void WhisperService::finishLoad(LoadOutcome outcome, const std::string& path) {
    isLoading_ = false;
    if (!outcome) {
        const auto& text = outcome.error();
        loadError_ = text;
        pendingReadyCallbacks_.clear();
        logLine("Failed to load Whisper model: ", text);
        if (onLoadError) onLoadError(text);
    } else {
        becomeReady(std::move(outcome.value()), path);
    }
    if (auto deferred = std::exchange(deferredSwitch_, std::nullopt)) {
        startSwitch(std::move(deferred->first), std::move(deferred->second));
    }
}

void WhisperService::becomeReady(std::shared_ptr<SpeechEngine> engine, const std::string& path) {
    {
        std::lock_guard lock(engineMutex_);
        engine_ = std::move(engine);
    }
    isReady_.store(true, std::memory_order_release);
    loadError_.reset();
    logLine("Whisper model loaded from ", path);
    if (auto ready = std::exchange(onReady, nullptr)) ready();
    auto waiting = std::exchange(pendingReadyCallbacks_, {});
    for (auto& callback : waiting) callback();
}

std::shared_ptr<SpeechEngine> WhisperService::currentEngine() const {
    std::lock_guard lock(engineMutex_);
    return engine_;
}

void WhisperService::switchModel(std::filesystem::path modelFolder, SwitchCompletion completion) {
    if (isLoading_ && !isReady()) {
        deferredSwitch_.emplace(std::move(modelFolder), std::move(completion));
        return;
    }
    startSwitch(std::move(modelFolder), std::move(completion));
}

void WhisperService::startSwitch(std::filesystem::path modelFolder, SwitchCompletion completion) {
    // Before any model is ready the switch is the load: ensureLoaded waits
    // for it instead of starting another.
    if (!isReady()) isLoading_ = true;
    loadInBackground(std::move(modelFolder),
                     [this, completion = std::move(completion)](LoadOutcome outcome, const std::string& path) {
                         finishSwitch(std::move(outcome), path, completion);
                     });
}

void WhisperService::finishSwitch(LoadOutcome outcome, const std::string& path, const SwitchCompletion& completion) {
    if (!outcome) {
        const auto text = outcome.error();
        logLine("Failed to load Whisper model: ", text);
        if (!isReady()) {
            // Callers waiting for a model get the remembered one instead.
            isLoading_ = false;
            if (!pendingReadyCallbacks_.empty()) {
                isLoading_ = true;
                startLoad();
            }
        }
        if (completion) completion(text);
        return;
    }
    isLoading_ = false;
    becomeReady(std::move(outcome.value()), path);
    if (completion) completion(std::nullopt);
    if (auto deferred = std::exchange(deferredSwitch_, std::nullopt)) {
        startSwitch(std::move(deferred->first), std::move(deferred->second));
    }
}

void WhisperService::transcribe(std::vector<float> samples, std::optional<std::string> language,
                                TranscriptionCompletion completion) {
    auto& main = dispatcher_.mainQueue();
    if (!isReady()) {
        main.async([completion = std::move(completion)] { completion(fail(WhisperError::notReady())); });
        return;
    }
    auto deliver = lifetime_.guard(std::move(completion));
    dispatcher_.globalQueue().async([engine = currentEngine(), logger = logger_, samples = std::move(samples),
                                     language = std::move(language), words = currentVocabulary(), &main,
                                     deliver]() mutable {
        auto result = transcribeWith(*engine, logger, samples, language, std::move(words));
        main.async([deliver, result = std::move(result)]() mutable { deliver(std::move(result)); });
    });
}

Result<std::string, WhisperError> WhisperService::runTranscription(const std::vector<float>& samples,
                                                                   const std::optional<std::string>& language,
                                                                   const std::vector<std::string>& vocabulary) const {
    auto engine = this->engine();
    if (!engine) return fail(WhisperError::notReady());
    return transcribeWith(*engine, logger_, samples, language, vocabulary);
}

std::vector<std::string> WhisperService::currentVocabulary() const {
    return vocabulary ? vocabulary() : std::vector<std::string>();
}

}  // namespace wordlark

namespace wordlark {

void WhisperService::transcribeFile(std::filesystem::path file, std::optional<std::string> language,
                                    FileCompletion completion, FileProgress onProgress) {
    auto& main = dispatcher_.mainQueue();
    if (!isReady()) {
        main.async([completion = std::move(completion)] { completion(fail(WhisperError::notReady())); });
        return;
    }
    if (!fileQueue_) {
        fileQueue_ = dispatcher_.makeSerialQueue(std::string(WORDLARK_BUNDLE_IDENTIFIER) + ".file-transcription");
    }
    auto task = std::make_shared<FileTask>(currentFileTask_);
    currentFileTask_ = task;

    // On the main queue. An outcome of none means the job was cancelled; a
    // job cancelled after its result was posted stays silent as well.
    using FileResult = Result<FileTranscription, WhisperError>;
    using Outcome = std::optional<FileResult>;
    auto finish = lifetime_.guard([this, task, completion = std::move(completion)](Outcome outcome) {
        if (outcome && !task->isCancelled()) completion(std::move(*outcome));
        finishFileJob(task);
    });
    auto report = lifetime_.guard([task, onProgress = std::move(onProgress)](FileTranscriptionProgress progress) {
        if (onProgress && !task->isCancelled()) onProgress(progress);
    });

    // The serial file queue runs the jobs one after another, in the order
    // they were started. The job touches nothing of the service but what it
    // captured.
    fileQueue_->async([alive = lifetime_.token(), task, engine = currentEngine(), reader = mediaReader_, logger = logger_,
                       file = std::move(file), language = std::move(language), words = currentVocabulary(), &main,
                       finish, report]() mutable {
        if (alive.expired()) return;  // the service is gone: nobody to answer
        auto end = [&](Outcome outcome) {
            main.async([finish, outcome = std::move(outcome)]() mutable { finish(std::move(outcome)); });
        };
        if (task->isCancelled()) return end(std::nullopt);

        auto samples = readMediaSamples(*reader, file, [&task] { return !task->isCancelled(); });
        if (!samples) {
            if (samples.error().isCancelled() || task->isCancelled()) return end(std::nullopt);
            return end(FileResult(fail(WhisperError::transcriptionFailed(samples.error().message))));
        }

        const double duration = static_cast<double>(samples->size()) / kSpeechSampleRate;
        main.async([report, progress = FileTranscriptionProgress{duration, 0, windowsIn(samples->size())}]() mutable {
            report(progress);
        });
        TranscribeControls controls;
        controls.cancelled = &task->cancelledFlag();
        controls.onProgress = [&main, report, duration](const TranscriptionProgress& windows) {
            main.async([report, progress = FileTranscriptionProgress{duration, windows.windowsDone,
                                                                     windows.windowsTotal}]() mutable {
                report(progress);
            });
        };
        std::vector<TranscriptionSegment> segments;
        auto text = transcribeWith(*engine, logger, *samples, language, std::move(words), controls, &segments);
        if (task->isCancelled() || (!text && text.error().isCancelled())) return end(std::nullopt);
        if (!text) return end(FileResult(fail(text.error())));
        end(FileResult(FileTranscription{std::move(text.value()), std::move(segments)}));
    });
}

void WhisperService::finishFileJob(const std::shared_ptr<FileTask>& task) {
    // A job that ends while a later one waits leaves that one as current,
    // so closing the window can still stop it.
    if (currentFileTask_ == task) currentFileTask_.reset();
}

}  // namespace wordlark
