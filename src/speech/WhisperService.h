#pragma once
// The speech service: owns the one speech engine of the run, loads the
// downloaded model, says when it is ready or failed to load, and turns
// 16 kHz mono samples into text with fixed decoding options.
//
// Threading:
// - ensureLoaded, transcribe and the state getters run on the main queue;
//   the fields change only there.
// - The model load and every transcription run as jobs on the dispatcher's
//   global queue. Transcriptions are not serialised: each call starts its
//   own job on the shared engine.
// - switchModel runs on the main queue; its load runs on the global queue.
// - onReady, onLoadError, the ready callbacks and every completion run on
//   the main queue. Completions of jobs that finish after the service is
//   gone are dropped.
// - runTranscription may run on any thread.
// - A live dictation (startLiveDictation) belongs to the main queue; its
//   engine jobs run on the global queue one at a time and answer on the
//   main queue.
// - transcribeFile runs its jobs one after another on a serial queue of
//   its own ("<bundle identifier>.file-transcription"): decoding with the
//   media reader, then the transcription. Completions and progress reports
//   run on the main queue.

#include "common/Result.h"
#include "dispatch/Lifetime.h"
#include "dispatch/Queue.h"
#include "platform/MediaReader.h"
#include "platform/UnifiedLog.h"
#include "speech/ModelLocation.h"
#include "speech/SpeechEngine.h"
#include "speech/WhisperError.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace wordlark {

inline constexpr int kSpeechSampleRate = 16000;
// Clips of at most this many samples (5 s) are padded instead of chunked.
inline constexpr std::size_t kShortClipSampleLimit = 80000;
// Silence put before a short clip (0.5 s).
inline constexpr std::size_t kShortClipLeadingSilence = 8000;

// A clip of at most kShortClipSampleLimit samples is handed to the engine
// with kShortClipLeadingSilence zeros in front and
// max(windowClipTime × 16000 + 1600 − 8000, 8000) zeros behind (9600 with
// the usual 1.0 s), without chunking. A longer one is handed over as it is,
// with voice-activity chunking: then this answers none.
std::optional<std::vector<float>> paddedShortClip(const std::vector<float>& samples, double windowClipTime);
// Seconds of silence put in front of a clip of `sampleCount` samples.
double clipLeadingSilence(std::size_t sampleCount);

// Seconds of audio for a sample count, as the log lines show them ("5.00s").
std::string loggedSeconds(std::size_t sampleCount);

// The result texts joined with one space, without the engine's
// "[BLANK_AUDIO]", "[MUSIC]" and "[SILENCE]" markers, trimmed of white space
// at both ends.
std::string joinedTranscript(const std::vector<TranscriptionResult>& results);
// `text` without those markers, trimmed the same way.
std::string withoutMarkers(std::string text);
// The transcript of a recording of `sampleCount` samples from the engine's
// results (joinedTranscript), logged; noSpeechDetected when it is empty.
Result<std::string, WhisperError> transcriptOf(const std::vector<TranscriptionResult>& results,
                                               std::size_t sampleCount, const Logger& logger);
// The decoding options of a transcription with an optional language code
// and the user's vocabulary.
DecodingOptions dictationOptions(const std::optional<std::string>& language, std::vector<std::string> vocabulary);

// The engine call of a transcription as the service makes it: a short clip
// padded (see paddedShortClip) and not chunked, a longer one as it is with
// voice-activity chunking; `options` supplies every other setting. Logs the
// padding to `logger`. Blocking; any thread.
Result<std::vector<TranscriptionResult>, SpeechEngineError> transcribeClip(SpeechEngine& engine, const Logger& logger,
                                                                          const std::vector<float>& samples,
                                                                          DecodingOptions options,
                                                                          const TranscribeControls& controls = {});

// Where the part of a running recording not yet transcribed (`pending`)
// can be cut so that its first piece goes to the engine while the
// recording goes on: after its first 5 s (kShortClipSampleLimit), at the
// quietest stretch that the voice-activity chunking finds there, when that
// stretch is a pause (at most a tenth of the piece's level, or below the
// chunking's silence level); once `pending` is longer than 30 s, at the
// chunking's first cut whatever its level. None while no such cut exists.
std::optional<std::size_t> livePieceEnd(std::span<const float> pending);

// A transcription as the service makes it: the engine call of
// transcribeClip with the decoding options of dictationOptions, then the
// transcript of its results; `segments` (optional) receives them as file
// segments. An engine call stopped through `controls` fails with
// WhisperError::cancelled. Blocking; any thread.
Result<std::string, WhisperError> transcribeWith(SpeechEngine& engine, const Logger& logger,
                                                 const std::vector<float>& samples,
                                                 const std::optional<std::string>& language,
                                                 std::vector<std::string> vocabulary,
                                                 const TranscribeControls& controls = {},
                                                 std::vector<TranscriptionSegment>* segments = nullptr);

// How far a file transcription has got. The duration is known once the file
// is decoded (then windowsDone is 0); the windows are the engine's 30-second
// windows.
struct FileTranscriptionProgress {
    double durationSeconds = 0;
    int windowsDone = 0;
    int windowsTotal = 0;
    bool operator==(const FileTranscriptionProgress&) const = default;
};

// One file job of transcribeFile, running or waiting for the jobs before it.
// Any thread.
class FileTask {
public:
    explicit FileTask(const std::shared_ptr<FileTask>& previous) : previous_(previous) {}

    // Stops this job and every earlier file job that has not ended yet (they
    // all belong to the window that is going away): a job not started never
    // starts, a running one stops at its next check; none of them calls its
    // completion.
    void cancel();
    bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }
    const std::atomic<bool>& cancelledFlag() const { return cancelled_; }

private:
    std::atomic<bool> cancelled_{false};
    std::weak_ptr<FileTask> previous_;  // released when that job ends
};

// One dictation transcribed in pieces while it is recorded. The recording
// arrives bit by bit through append(); whenever the part not yet transcribed
// can be cut at a pause (livePieceEnd), its first piece goes to the engine,
// one piece at a time. finish() takes the whole recording: the engine gets
// only what follows the pieces (after the piece still running, if any), and
// the texts of all pieces are joined in order, as the results of one engine
// call are. Without any piece it is a plain transcription of the recording;
// after a failed piece, or with another language than the pieces had, the
// whole recording is transcribed again. cancel() drops the pieces' texts and
// every later answer.
//
// Main queue only; held by its user, and jobs still running when it is let
// go end without answering (except finish's, which always answers).
class LiveDictation : public std::enable_shared_from_this<LiveDictation> {
public:
    using TranscriptionCompletion = std::function<void(Result<std::string, WhisperError>)>;

    LiveDictation(dispatch::Dispatcher& dispatcher, std::shared_ptr<SpeechEngine> engine, Logger logger,
                  std::optional<std::string> language, std::vector<std::string> vocabulary);

    // The samples (16 kHz mono) recorded after those appended before.
    void append(std::vector<float> samples);
    // The whole recording, whose beginning is what was appended; the
    // completion runs on the main queue, as WhisperService::transcribe's.
    void finish(std::vector<float> recording, std::optional<std::string> language, TranscriptionCompletion completion);
    void cancel();

    // Samples handed to the engine so far.
    std::size_t transcribedCount() const { return transcribed_; }

private:
    void handOverDuePiece();
    void pieceDone(Result<std::vector<TranscriptionResult>, SpeechEngineError> outcome);
    void complete();

    dispatch::Dispatcher& dispatcher_;
    std::shared_ptr<SpeechEngine> engine_;
    Logger logger_;
    std::optional<std::string> language_;
    std::vector<std::string> vocabulary_;
    std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);

    std::size_t recorded_ = 0;     // samples appended
    std::size_t transcribed_ = 0;  // samples handed to the engine in pieces
    std::vector<float> pending_;   // appended, not handed over yet
    std::vector<TranscriptionResult> results_;  // of the pieces done, in order
    bool busy_ = false;                          // a piece is with the engine
    std::optional<std::string> failure_;         // of a piece
    struct Ending {
        std::vector<float> recording;
        std::optional<std::string> language;
        TranscriptionCompletion completion;
    };
    std::optional<Ending> ending_;  // set by finish()
};

class WhisperService {
public:
    using Callback = std::function<void()>;
    using TranscriptionCompletion = std::function<void(Result<std::string, WhisperError>)>;
    using FileCompletion = std::function<void(Result<FileTranscription, WhisperError>)>;
    using FileProgress = std::function<void(const FileTranscriptionProgress&)>;

    // `factory` creates (and so loads) the engine; `mediaReader` (not null)
    // decodes the files of transcribeFile; `log` receives the "transcription"
    // messages.
    // `log` must outlive every job of the service.
    WhisperService(dispatch::Dispatcher& dispatcher, ModelLocation location,
                   std::shared_ptr<SpeechEngineFactory> factory, std::shared_ptr<MediaReader> mediaReader,
                   UnifiedLog& log);
    ~WhisperService();
    WhisperService(const WhisperService&) = delete;
    WhisperService& operator=(const WhisperService&) = delete;

    // Starts the model load unless it is loaded or loading. `callback` runs
    // on the main queue once the model is ready: on a later turn when it is
    // ready already, otherwise after onReady, in call order. A failed load
    // drops the waiting callbacks; the next call loads again.
    void ensureLoaded(Callback callback = {});

    // Transcribes the samples (16 kHz mono) with an optional language code
    // (none: detect). The completion runs on the main queue with the text or
    // a WhisperError; notReady when the model is not loaded yet.
    void transcribe(std::vector<float> samples, std::optional<std::string> language,
                    TranscriptionCompletion completion);

    // Transcribes a whole audio or video file (video: its first sound track)
    // with an optional language code. Jobs run one after another in the order
    // they were started; each is checked for cancellation before decoding,
    // before every decoded block and between the engine's windows.
    // `completion` runs on the main queue with the text, or with notReady
    // before the model is ready, transcriptionFailed with the reader's or the
    // engine's text, or noSpeechDetected; never for a cancelled job.
    // `onProgress` (optional) runs on the main queue: once when the file is
    // decoded, then after every window, while the job is not cancelled.
    void transcribeFile(std::filesystem::path file, std::optional<std::string> language, FileCompletion completion,
                        FileProgress onProgress = {});

    // Loads the model in `modelFolder` while the model in use keeps
    // working and, once it has loaded, makes it the model of every later
    // transcription (those already running finish with the model they
    // started with). A failed load leaves the model in use as it was.
    // `completion` runs on the main queue with none on success, else the
    // load's error text. Before the first model is ready a successful
    // switch makes the service ready (onReady and the waiting callbacks
    // run); while the first load runs, the switch waits for it to end.
    // One switch at a time: the caller waits for the completion.
    void switchModel(std::filesystem::path modelFolder,
                     std::function<void(std::optional<std::string> error)> completion);

    // A dictation to be transcribed while it is recorded, with an optional
    // language code and the vocabulary of now; none before the model is
    // ready.
    std::shared_ptr<LiveDictation> startLiveDictation(std::optional<std::string> language);

    // The most recently started file job until it ends; none otherwise.
    const std::shared_ptr<FileTask>& currentFileTask() const { return currentFileTask_; }

    // The transcription itself, blocking: padding or chunking, the engine
    // call and the clean-up of its output. Any thread; fails with notReady
    // before the model is ready.
    Result<std::string, WhisperError> runTranscription(const std::vector<float>& samples,
                                                       const std::optional<std::string>& language,
                                                       const std::vector<std::string>& vocabulary = {}) const;

    std::shared_ptr<SpeechEngine> engine() const { return isReady() ? currentEngine() : nullptr; }
    bool isReady() const { return isReady_.load(std::memory_order_acquire); }
    bool isLoading() const { return isLoading_; }
    const std::optional<std::string>& loadError() const { return loadError_; }

    // The user's vocabulary (words and phrases that steer spelling), read on
    // the main queue when a dictation or file transcription starts and passed
    // to the engine with it. Unset: none.
    std::function<std::vector<std::string>()> vocabulary;
    // The speech engine's thread count (0: one per core), read on the main
    // queue when a model load starts. Unset: 0.
    std::function<std::int64_t()> engineThreads;

    // Called once when a load succeeds, then cleared.
    Callback onReady;
    // Called with the error text whenever a load fails; kept.
    std::function<void(const std::string&)> onLoadError;

private:
    using LoadOutcome = Result<std::shared_ptr<SpeechEngine>, std::string>;
    using SwitchCompletion = std::function<void(std::optional<std::string>)>;
    using LoadFinish = std::function<void(LoadOutcome, const std::string& path)>;
    // Loads an engine on the global queue and hands the outcome and the path
    // loaded to `finish` on the main queue (not once the service is gone).
    // Without a folder: the stored model, failing when it is not on disk.
    void loadInBackground(std::optional<std::filesystem::path> modelFolder, LoadFinish finish);
    void startLoad();
    void finishLoad(LoadOutcome outcome, const std::string& path);
    void startSwitch(std::filesystem::path modelFolder, SwitchCompletion completion);
    void finishSwitch(LoadOutcome outcome, const std::string& path, const SwitchCompletion& completion);
    void becomeReady(std::shared_ptr<SpeechEngine> engine, const std::string& path);
    std::shared_ptr<SpeechEngine> currentEngine() const;
    void finishFileJob(const std::shared_ptr<FileTask>& task);
    std::vector<std::string> currentVocabulary() const;

    dispatch::Dispatcher& dispatcher_;
    ModelLocation location_;
    std::shared_ptr<SpeechEngineFactory> factory_;
    std::shared_ptr<MediaReader> mediaReader_;
    Logger logger_;
    std::shared_ptr<dispatch::Queue> fileQueue_;  // made by the first transcribeFile

    // Set before isReady_ turns true; replaced (on the main queue) only by a
    // model switch. Read through currentEngine() from any thread.
    mutable std::mutex engineMutex_;
    std::shared_ptr<SpeechEngine> engine_;
    std::atomic<bool> isReady_{false};
    bool isLoading_ = false;
    std::optional<std::string> loadError_;
    std::vector<Callback> pendingReadyCallbacks_;
    // A switch asked for while the first load ran: started when it ends.
    std::optional<std::pair<std::filesystem::path, SwitchCompletion>> deferredSwitch_;
    std::shared_ptr<FileTask> currentFileTask_;

    dispatch::Lifetime lifetime_;  // last: dies first
};

}  // namespace wordlark
