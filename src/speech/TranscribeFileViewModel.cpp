#include "speech/TranscribeFileViewModel.h"

#include "common/Texts.h"
#include "speech/MediaFileTypes.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <random>

namespace wordlark {

std::string postprocessFileTranscript(const std::string& text, Preferences preferences,
                                      const PostprocessingService& postprocessing) {
    std::string result = text;
    if (preferences.filterWhisperAnnotations()) result = PostprocessingService::filterAnnotations(result);
    if (preferences.postprocessingEnabled()) result = postprocessing.applyRules(result);
    return result;
}

std::string clockDuration(double seconds) {
    const long total = seconds > 0 ? static_cast<long>(std::floor(seconds)) : 0;
    char buffer[32];
    if (total >= 3600) {
        std::snprintf(buffer, sizeof buffer, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    } else {
        std::snprintf(buffer, sizeof buffer, "%ld:%02ld", total / 60, total % 60);
    }
    return buffer;
}

TranscribeFileViewModel::TranscribeFileViewModel(TranscribeFileServices services, PhrasePicker pickPhrase)
    : services_(std::move(services)), pickPhrase_(std::move(pickPhrase)) {
    if (!pickPhrase_) {
        pickPhrase_ = [random = std::make_shared<std::mt19937>(std::random_device{}())](std::size_t count) {
            return std::uniform_int_distribution<std::size_t>(0, count - 1)(*random);
        };
    }
    phraseTimer_ = dispatch::Timer::start(services_.mainQueue, kStatusPhraseInterval, lifetime_.guard([this] {
        if (isTranscribing()) statusPhrase = nextPhrase();
    }));
}

TranscribeFileViewModel::~TranscribeFileViewModel() {
    if (phraseTimer_) phraseTimer_->cancel();
}

std::string TranscribeFileViewModel::nextPhrase() {
    return localizedText(transcribingStatusPhrases[pickPhrase_(transcribingStatusPhrases.size())]);
}

void TranscribeFileViewModel::startTranscription(const std::filesystem::path& file) {
    if (mediaFileKind(file) == MediaFileKind::unsupported) {
        // Nothing starts: the transcript shown (perhaps not copied yet) stays
        // until a new transcription begins, and the error shows beside it.
        errorMessage = unsupportedFileFormatText();
        return;
    }
    transcript = std::string();
    segments_.clear();
    errorMessage = std::nullopt;
    isTranscribing = true;
    statusPhrase = nextPhrase();
    resetProgress();

    const auto generation = ++generation_;
    auto language = services_.currentLanguage ? services_.currentLanguage() : std::nullopt;
    services_.whisper.transcribeFile(
        file, std::move(language),
        lifetime_.guard([this, generation](const Result<FileTranscription, WhisperError>& outcome) {
            finish(generation, outcome);
        }),
        lifetime_.guard([this, generation](const FileTranscriptionProgress& progress) {
            // Only the file the window says it is transcribing moves the bar.
            if (generation == generation_ && isTranscribing()) showProgress(progress);
        }));
}

void TranscribeFileViewModel::finish(std::uint64_t generation,
                                     const Result<FileTranscription, WhisperError>& outcome) {
    // An answer already on its way when the user cancelled is dropped.
    if (generation <= cancelledThrough_) return;
    isTranscribing = false;
    statusPhrase = std::string();
    resetProgress();
    if (!outcome) {
        errorMessage = outcome.error().errorDescription();
        return;
    }
    segments_ = outcome->segments;
    transcript = postprocessFileTranscript(outcome->text, services_.preferences, services_.postprocessing);
}

void TranscribeFileViewModel::showProgress(const FileTranscriptionProgress& progress) {
    const std::string duration = clockDuration(progress.durationSeconds);
    double fraction = 0;
    if (progress.windowsTotal > 0) {
        fraction = std::clamp(static_cast<double>(progress.windowsDone) / progress.windowsTotal, 0.0, 1.0);
    }
    // "1:02 of audio · 40 %"
    std::string text = progress.windowsDone > 0
                           ? localizedText(QT_TRANSLATE_NOOP("Wordlark", "%1 of audio · %2 %"),
                                           {duration, std::to_string(static_cast<int>(std::floor(fraction * 100)))})
                           : localizedText(QT_TRANSLATE_NOOP("Wordlark", "%1 of audio"), {duration});
    progressFraction = fraction;
    progressText = text;
}

void TranscribeFileViewModel::resetProgress() {
    progressFraction = std::nullopt;
    progressText = std::string();
}

void TranscribeFileViewModel::drop(const std::vector<std::filesystem::path>& files) {
    if (!files.empty()) startTranscription(files.front());
}

void TranscribeFileViewModel::copyTranscript() {
    services_.pasteboard.clearContents();
    services_.pasteboard.setString(transcript());
}

void TranscribeFileViewModel::clear() {
    transcript = std::string();
    segments_.clear();
    errorMessage = std::nullopt;
}

std::string TranscribeFileViewModel::savedTranscript(TranscriptFormat format) const {
    return formatTranscript(format, transcript(), segments_);
}

void TranscribeFileViewModel::saveTranscript(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    const std::string content = savedTranscript(transcriptFormatNamed(extension).value_or(TranscriptFormat::txt));
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), std::streamsize(content.size()));
    out.close();
    errorMessage = out ? std::nullopt
                       : std::optional<std::string>(
                             localizedText(QT_TRANSLATE_NOOP("Wordlark", "Could not save the transcript.")));
}

void TranscribeFileViewModel::cancelTranscription() {
    if (!isTranscribing()) return;
    if (auto& task = services_.whisper.currentFileTask()) task->cancel();
    cancelledThrough_ = generation_;
    isTranscribing = false;
    statusPhrase = std::string();
    resetProgress();
}

void TranscribeFileViewModel::windowWillClose() {
    if (auto& task = services_.whisper.currentFileTask()) task->cancel();
    if (phraseTimer_) phraseTimer_->cancel();
}

}  // namespace wordlark
