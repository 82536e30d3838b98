#include "speech/WhisperError.h"

#include "common/Texts.h"

namespace wordlark {

std::string WhisperError::errorDescription() const {
    switch (kind_) {
        case Kind::transcriptionFailed:
            return localizedText(QT_TRANSLATE_NOOP("Wordlark", "Transcription failed: %1"), {message_});
        case Kind::notReady:
            return localizedText(
                QT_TRANSLATE_NOOP("Wordlark", "Whisper model is still loading. Please try again in a moment."));
        case Kind::noSpeechDetected: return localizedText(QT_TRANSLATE_NOOP("Wordlark", "No speech detected."));
        case Kind::cancelled: return localizedText(QT_TRANSLATE_NOOP("Wordlark", "Transcription was cancelled."));
    }
    return {};
}

}  // namespace wordlark
