#pragma once
// The state of the file-transcription window and what its controls do,
// without Qt. A file dropped on the drop zone or chosen in the file dialog
// is checked by its extension, decoded and transcribed by the speech
// service, post-processed like dictation text and shown; a second file
// started while one runs waits for it, and its result replaces the first.
// While a file is transcribed the status phrase changes every 5 seconds and
// the progress (the decoded duration, then the share of the engine's
// 30-second windows done) is published.
//
// One view model per open window: the window builds it when it opens and
// calls windowWillClose() before dropping it.
//
// Threading: main queue only. Completions and progress of the speech
// service arrive on the main queue and are dropped once the view model is
// gone.

#include "common/Observable.h"
#include "common/Texts.h"
#include "dispatch/Lifetime.h"
#include "dispatch/Queue.h"
#include "platform/Pasteboard.h"
#include "preferences/Preferences.h"
#include "speech/TranscriptFormats.h"
#include "speech/WhisperService.h"
#include "text/PostprocessingService.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wordlark {

// The lines shown under "Transcribing", in their order.
inline constexpr std::array<std::string_view, 12> transcribingStatusPhrases = {
    QT_TRANSLATE_NOOP("Wordlark", "Listening closely…"),
    QT_TRANSLATE_NOOP("Wordlark", "Decoding syllables…"),
    QT_TRANSLATE_NOOP("Wordlark", "Parsing phonemes…"),
    QT_TRANSLATE_NOOP("Wordlark", "Tuning in…"),
    QT_TRANSLATE_NOOP("Wordlark", "Untangling sounds…"),
    QT_TRANSLATE_NOOP("Wordlark", "Straining to hear…"),
    QT_TRANSLATE_NOOP("Wordlark", "Reading between the words…"),
    QT_TRANSLATE_NOOP("Wordlark", "Separating signal from noise…"),
    QT_TRANSLATE_NOOP("Wordlark", "Catching every word…"),
    QT_TRANSLATE_NOOP("Wordlark", "Eavesdropping politely…"),
    QT_TRANSLATE_NOOP("Wordlark", "Squinting at waveforms…"),
    QT_TRANSLATE_NOOP("Wordlark", "Chasing consonants…"),
};

// Seconds between two status phrases.
inline constexpr double kStatusPhraseInterval = 5.0;

// A file transcript after the annotation filter (when
// filterWhisperAnnotations reads true; absent counts as false) and the
// replacement pass (unless postprocessingEnabled reads false; absent counts
// as true).
std::string postprocessFileTranscript(const std::string& text, Preferences preferences,
                                      const PostprocessingService& postprocessing);

// A duration as "0:07", "12:34" or "1:02:03" (whole seconds, rounded down).
std::string clockDuration(double seconds);

struct TranscribeFileServices {
    dispatch::Queue& mainQueue;
    WhisperService& whisper;
    const PostprocessingService& postprocessing;
    Preferences preferences;
    Pasteboard& pasteboard;
    // The language chosen for dictation; none for automatic detection.
    std::function<std::optional<std::string>()> currentLanguage;
};

class TranscribeFileViewModel {
public:
    // Picks an index below `count` for the next status phrase; uniformly at
    // random unless a test gives its own.
    using PhrasePicker = std::function<std::size_t(std::size_t count)>;

    explicit TranscribeFileViewModel(TranscribeFileServices services, PhrasePicker pickPhrase = {});
    TranscribeFileViewModel(const TranscribeFileViewModel&) = delete;
    TranscribeFileViewModel& operator=(const TranscribeFileViewModel&) = delete;
    ~TranscribeFileViewModel();

    Observable<std::string> transcript;
    Observable<bool> isTranscribing{false};
    Observable<std::optional<std::string>> errorMessage;
    Observable<bool> isDropTargeted{false};
    Observable<std::string> statusPhrase;
    // Share of the current file done (0…1); none until the file is decoded.
    Observable<std::optional<double>> progressFraction;
    // "12:34 of audio" once the file is decoded, then with the share done,
    // "12:34 of audio · 40 %"; empty otherwise.
    Observable<std::string> progressText;

    // Transcribes `file`, or shows "Unsupported file format." (and changes
    // nothing else: the transcript shown stays) when its extension is not
    // accepted.
    void startTranscription(const std::filesystem::path& file);

    // A click on the drop zone opens the file dialog only while idle.
    bool mayChooseFile() const { return !isTranscribing(); }

    // A drop of files (local paths; an empty list is ignored) starts the
    // first one, even while a transcription runs.
    void drop(const std::vector<std::filesystem::path>& files);

    // "Copy": the transcript replaces the clipboard's content as plain text.
    void copyTranscript();
    // "Clear": transcript and error line go.
    void clear();

    // "Save…": writes the transcript to `file` in the format its extension
    // names (txt, srt, vtt or json; any other is plain text): txt as shown,
    // the others from the segments with their times. A failure shows
    // "Could not save the transcript." in the error line.
    void saveTranscript(const std::filesystem::path& file);
    // The transcript as saveTranscript writes it.
    std::string savedTranscript(TranscriptFormat format) const;

    // "Cancel" while a file is transcribed: the running file job (and any
    // waiting one) stops and never answers; the window goes back to its
    // drop zone, with nothing transcribed shown. Nothing happens while idle.
    void cancelTranscription();

    // Closing the window would stop a transcription: the window asks first.
    bool closingStopsTranscription() const { return isTranscribing(); }

    // The window is closing: the running file job (and any waiting one) is
    // cancelled and never answers; the phrase timer stops.
    void windowWillClose();

private:
    void finish(std::uint64_t generation, const Result<FileTranscription, WhisperError>& outcome);
    void showProgress(const FileTranscriptionProgress& progress);
    void resetProgress();
    std::string nextPhrase();

    TranscribeFileServices services_;
    PhrasePicker pickPhrase_;
    std::shared_ptr<dispatch::Timer> phraseTimer_;
    std::uint64_t generation_ = 0;  // of the latest started file
    std::uint64_t cancelledThrough_ = 0;  // files up to this one were cancelled
    std::vector<TranscriptionSegment> segments_;  // of the transcript shown

    dispatch::Lifetime lifetime_;  // last: dies first
};

}  // namespace wordlark
