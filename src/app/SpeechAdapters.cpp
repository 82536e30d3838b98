#include "app/SpeechAdapters.h"

namespace wordlark {

void SpeechServiceAdapter::transcribe(dictation::Samples samples, std::optional<std::string> language,
                                      std::function<void(Result<std::string, dictation::WhisperError>)> completion) {
    service_.transcribe(std::move(samples), std::move(language),
                        [completion = std::move(completion)](Result<std::string, WhisperError> result) {
                            if (!completion) return;
                            if (result) {
                                completion(std::move(result).value());
                                return;
                            }
                            using Kind = dictation::WhisperError::Kind;
                            Kind kind = Kind::transcriptionFailed;
                            switch (result.error().kind()) {
                            case WhisperError::Kind::transcriptionFailed: kind = Kind::transcriptionFailed; break;
                            case WhisperError::Kind::notReady: kind = Kind::notReady; break;
                            case WhisperError::Kind::noSpeechDetected: kind = Kind::noSpeechDetected; break;
                            }
                            completion(fail(dictation::WhisperError{kind, result.error().errorDescription()}));
                        });
}

}  // namespace wordlark
