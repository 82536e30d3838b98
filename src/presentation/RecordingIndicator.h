#pragma once
// What a dictation needs of the floating recording indicator (the pill).
// RecordingOverlay is the real one; tests record the calls.

#include <string>

namespace wordlark {

class RecordingIndicator {
public:
    virtual ~RecordingIndicator() = default;
    virtual void show() = 0;  // the pill for a new recording
    virtual void hide() = 0;  // fades out
    virtual void presentError(const std::string& message) = 0;      // hides after 2 s
    virtual void presentCopiedNotice() = 0;                         // hides after 1.2 s
    virtual void presentAccessibilityFallbackNotice() = 0;          // hides after 3 s
    virtual void presentNoSpeechNotice() = 0;                       // hides after 1.5 s
    virtual void presentModelLoading() = 0;                         // stays
    virtual void presentTranscribing() = 0;                         // only while on screen
    virtual void updateAudioLevel(float level) = 0;                 // clamped to 1
};

}  // namespace wordlark
