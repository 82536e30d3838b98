// The dictation controller: turns one press of the push-to-talk key into
// delivered text.

#include "app/DictationController.h"

#include "common/Log.h"
#include "common/Texts.h"
#include "platform/EventTap.h"
#include "platform/MediaAuthorization.h"
#include "platform/Pasteboard.h"
#include "platform/SoundPlayer.h"
#include "platform/Workspace.h"
#include "preferences/Preferences.h"
#include "presentation/MicrophoneTexts.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <utility>

namespace wordlark {

using dictation::CaptureStartResult;
using dictation::Samples;

namespace {

// Seconds of speech a recording counts for: its length without the release
// tail, never below 0.
double countedDuration(std::size_t sampleCount) {
    // 16000 samples are 1.0 s and count as 0.7 s; 3200 samples are 0.2 s, shorter than the tail,
    // and count as 0.
    return std::max(0.0, static_cast<double>(sampleCount) / 16000.0 - DictationController::hotkeyReleaseTail);
}

// The root locale keeps the result independent of the system language, so "i" becomes "I" under a
// Turkish locale too. The text can grow: "ß" becomes "SS".
std::string upperCased(const std::string& text) {
    std::string out;
    icu::UnicodeString::fromUTF8(text).toUpper(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

}  // namespace

std::string_view name(AppState state) {
    switch (state) {
    case AppState::idle: return "idle";
    case AppState::listening: return "listening";
    case AppState::transcribing: return "transcribing";
    }
    // Reached only with a value outside the enumerators. Without a default case the compiler can
    // warn when a new state has no name here.
    return "idle";
}

DictationController::DictationController(AppServices services)
    : services_(services), hotkeyManager_(services.dispatcher, services.preferences, services.eventTap) {
    hotkeyManager_.recordingHasSpeech = [this] { return recordingHasSound(); };
    // Remembered even when nothing is stored, so that the absence of a choice at startup is not
    // taken for a later change to automatic detection and "en" stays in use.
    storedLanguageSeen_ = services_.preferences.selectedLanguageCode();
    if (storedLanguageSeen_) selectedLanguageCode_ = storedLanguageSeen_;
}

DictationController::~DictationController() {
    // The timer and the live transcription are shared objects that others may still hold, so they
    // are cancelled and not merely let go.
    stopAudioLevelTimer();
    cancelLiveTranscription();
    removeEscapeMonitors();
}

// Const for callers, yet it brings the cached language up to date: the preference is compared with
// the value last seen, and only a difference replaces the language in use. With "en" seen and "de"
// stored now, it returns "de"; with "en" seen and the key removed, it returns none.
const std::optional<std::string>& DictationController::selectedLanguageCode() const {
    auto stored = services_.preferences.selectedLanguageCode();
    if (stored != storedLanguageSeen_) {
        storedLanguageSeen_ = stored;
        selectedLanguageCode_ = std::move(stored);
    }
    return selectedLanguageCode_;
}

void DictationController::setSelectedLanguageCode(std::optional<std::string> code) {
    selectedLanguageCode_ = code;
    storedLanguageSeen_ = code;
    services_.preferences.setSelectedLanguageCode(std::move(code));
}

// Every refusal resets the hotkey manager, so that no press stays held or latched without a
// dictation behind it. Once the checks pass, the state, monitors, pill and timer are set up before
// capture is asked for, because the answer comes through handleCaptureStart and can be a failure
// that takes them down again.
void DictationController::beginDictation() {
    if (appState_ != AppState::idle || !services_.whisper.isReady()) {
        // While the model loads the key does nothing.
        hotkeyManager_.reset();
        return;
    }
    switch (services_.mediaAuthorization.microphoneStatus()) {
    case AuthorizationStatus::restricted:
    case AuthorizationStatus::denied:
        hotkeyManager_.reset();
        services_.recordingOverlay.presentError(
            localizedText(QT_TRANSLATE_NOOP("Wordlark", "Microphone access denied")));
        services_.workspace.openURL(privacyPanes::microphone);
        return;
    case AuthorizationStatus::soundServerUnreachable:
        // Nothing to grant: the permissions page would not help.
        hotkeyManager_.reset();
        services_.recordingOverlay.presentError(localizedText(microphoneTexts::pillSoundServerUnreachable));
        return;
    case AuthorizationStatus::notDetermined: {
        // No recording is started by this press.
        hotkeyManager_.reset();
        // The answer is passed on to the main queue, where the guarded post runs, or does nothing
        // if the controller is gone by then. A refusal posts nothing; the next press meets the new
        // status.
        auto postGranted = lifetime_.guard(
            [this] { services_.notificationCenter.post(notifications::microphoneGranted); });
        services_.mediaAuthorization.requestMicrophoneAccess(
            [postGranted, &queue = services_.dispatcher.mainQueue()](bool granted) {
                if (granted) queue.async(postGranted);
            });
        return;
    }
    case AuthorizationStatus::authorized: break;
    // An unknown status counts as no permission: nothing is recorded.
    default: hotkeyManager_.reset(); return;
    }

    appState_ = AppState::listening;
    // Cleared for each dictation; otherwise sound from the last one would make recordingHasSound
    // answer true for a silent new one.
    heardSound_ = false;
    updateStatusDisplay();
    installEscapeMonitors();
    services_.recordingOverlay.show();
    startAudioLevelTimer();
    startLiveTranscription();
    services_.audioCapture.startCapture(
        lifetime_.guard([this](CaptureStartResult result) { handleCaptureStart(result); }));
}

void DictationController::handleCaptureStart(CaptureStartResult result) {
    switch (result) {
    // The sound waits for the answer of the capture, so it is not heard for a recording that
    // failed to start.
    case CaptureStartResult::started: playSound("start"); break;
    case CaptureStartResult::startedWithFallback:
        playSound("start");
        logLine("Recording with fallback microphone");
        break;
    case CaptureStartResult::failed:
        // Takes down what beginDictation had set up before it asked for the capture.
        stopAudioLevelTimer();
        cancelLiveTranscription();
        removeEscapeMonitors();
        // As after any dictation that ends: a latched or held key must not
        // swallow the next tap or send a late key-up.
        hotkeyManager_.reset();
        // The callback is optional: when it is not set, the general message is shown.
        services_.recordingOverlay.presentError(
            noMicrophoneFound && noMicrophoneFound()
                ? localizedText(microphoneTexts::statusNoMicrophone)
                : localizedText(QT_TRANSLATE_NOOP("Wordlark", "Microphone unavailable")));
        returnToIdle();
        break;
    }
}

void DictationController::startAudioLevelTimer() {
    // An earlier timer is cancelled first, so that two of them never feed the pill at once.
    stopAudioLevelTimer();
    audioLevelTimer_ = dispatch::Timer::start(services_.dispatcher.mainQueue(), audioLevelInterval,
                                              lifetime_.guard([this] {
                                                  const float level = services_.audioCapture.currentLevel();
                                                  // Once set, this holds for the rest of the
                                                  // dictation, even after the level has decayed to 0
                                                  // again.
                                                  if (level > 0) heardSound_ = true;
                                                  services_.recordingOverlay.updateAudioLevel(level);
                                              }));
}

bool DictationController::recordingHasSound() const {
    if (appState_ != AppState::listening) return false;
    // The level is read directly as well, since sound can begin between two ticks, about 67 ms
    // apart, before heardSound_ is set.
    return heardSound_ || services_.audioCapture.currentLevel() > 0;
}

void DictationController::stopAudioLevelTimer() {
    if (audioLevelTimer_) {
        audioLevelTimer_->cancel();
        audioLevelTimer_.reset();
    }
}

// Recordings that go on past liveTranscriptionDelay are handed over to the
// speech service as they grow, so that at the end only their rest is left to
// transcribe. Shorter ones cost nothing extra: the first read comes after
// the delay.
void DictationController::startLiveTranscription() {
    cancelLiveTranscription();
    liveTranscription_ = services_.whisper.startLiveTranscription(selectedLanguageCode());
    // None means the service offers no live mode. Nothing is scheduled then, and
    // transcribeCapturedSamples hands over the whole recording at the end.
    if (!liveTranscription_) return;
    auto& main = services_.dispatcher.mainQueue();
    // The first read, after 5 s, brings up to about 80000 samples, and each later one about 16000.
    // A dictation that ends sooner cancels this item in stopLiveReading, and nothing is read.
    liveStart_ = main.asyncAfter(liveTranscriptionDelay, lifetime_.guard([this, &main] {
        liveStart_.reset();
        readRecordingForLiveTranscription();
        liveReadTimer_ = dispatch::Timer::start(main, liveReadInterval,
                                                lifetime_.guard([this] { readRecordingForLiveTranscription(); }));
    }));
}

void DictationController::readRecordingForLiveTranscription() {
    // One read at a time, each from where the last one ended.
    if (!liveTranscription_ || liveReadFor_ == liveTranscription_) return;
    // Holding the transcription, not a plain flag, blocks a second read for the same dictation but
    // lets a new dictation read while an old answer is still outstanding.
    liveReadFor_ = liveTranscription_;
    services_.audioCapture.readRecording(
        liveSamplesRead_, lifetime_.guard([this, live = liveTranscription_](Samples samples) {
            // A late answer for an earlier dictation must not clear the mark of the read now under
            // way.
            if (liveReadFor_ == live) liveReadFor_.reset();
            // Both tests are needed. A cancel or a new dictation changes liveTranscription_, while
            // endDictation keeps it and only drops the timer. An answer let through after that
            // would move liveSamplesRead_ away from 0 and append to a transcription that is about
            // to be finished.
            if (live != liveTranscription_ || !liveReadTimer_) return;  // the recording has ended since
            // Counted before the move, which may leave the vector empty. After 80000 samples the
            // next read starts at index 80000, so no sample is appended twice.
            liveSamplesRead_ += samples.size();
            live->append(std::move(samples));
        }));
}

// Works at any stage: before the delay has passed, while the timer runs, or with nothing
// scheduled. The next dictation reads from sample 0 again.
void DictationController::stopLiveReading() {
    if (liveStart_) liveStart_->cancel();
    liveStart_.reset();
    if (liveReadTimer_) liveReadTimer_->cancel();
    liveReadTimer_.reset();
    liveSamplesRead_ = 0;
}

void DictationController::cancelLiveTranscription() {
    stopLiveReading();
    // The member is emptied before cancel runs, so a second call finds nothing to cancel.
    if (auto live = std::exchange(liveTranscription_, nullptr)) live->cancel();
}

void DictationController::installEscapeMonitors() {
    // The global token stands for both monitors; while it is set, a second call adds nothing.
    if (escapeGlobalMonitor_) return;
    // Esc seen by the key listener (in any application).
    escapeGlobalMonitor_ = hotkeyManager_.addGlobalKeyDownMonitor(lifetime_.guard([this](const KeyEvent& event) {
        // cancelDictation removes this monitor from within the monitor's own call, so removal has
        // to work at that point.
        if (event.keyCode == keycodes::escape) cancelDictation();
    }));
    // Esc in this application's own windows: see handleLocalKeyDown.
    escapeLocalMonitor_ = true;
}

void DictationController::removeEscapeMonitors() {
    if (escapeGlobalMonitor_) {
        hotkeyManager_.removeGlobalKeyDownMonitor(escapeGlobalMonitor_);
        escapeGlobalMonitor_.reset();
    }
    escapeLocalMonitor_ = false;
}

bool DictationController::handleLocalKeyDown(std::uint16_t keyCode) {
    // Esc is consumed only while the monitors are installed; at other times it stays with the
    // window that received it.
    if (!escapeLocalMonitor_ || keyCode != keycodes::escape) return false;
    cancelDictation();
    return true;
}

void DictationController::endDictation() {
    if (appState_ != AppState::listening) return;  // e.g. the second key-up after a latched long press
    // Changed before the capture is stopped, so that Esc, another key-up or an interruption during
    // the 0.3 s tail finds no listening dictation and returns at once.
    appState_ = AppState::transcribing;
    updateStatusDisplay();
    stopAudioLevelTimer();
    // Only the reading ends here. liveTranscription_ is kept, so that transcribeCapturedSamples
    // can finish it with the whole recording.
    stopLiveReading();
    removeEscapeMonitors();
    // If the service is not ready, the pill is left as it is until the samples arrive and
    // handleCapturedSamples decides what to show.
    if (services_.whisper.isReady()) services_.recordingOverlay.presentTranscribing();
    services_.audioCapture.stopCapture(hotkeyReleaseTail, lifetime_.guard([this](std::optional<Samples> samples) {
        handleCapturedSamples(std::move(samples));
    }));
}

void DictationController::handleCapturedSamples(std::optional<Samples> samples) {
    // A missing recording ends quietly, without an alert. The live transcription is dropped, as
    // there is nothing to finish it with.
    if (!samples) {
        cancelLiveTranscription();
        logLine("No audio captured (too short or error)");
        services_.recordingOverlay.hide();
        returnToIdle();
        return;
    }
    if (services_.whisper.isReady()) {
        transcribeCapturedSamples(std::move(*samples));
        return;
    }
    // Transcribed once the model is ready, with the language selected then;
    // the state stays transcribing.
    services_.recordingOverlay.presentModelLoading();
    // A std::function must be copyable, and sharing the samples keeps such copies cheap. The
    // recording itself is copied once, when the callback passes it on by value.
    auto waiting = std::make_shared<const Samples>(std::move(*samples));
    services_.whisper.setOnReady(lifetime_.guard([this, waiting] { transcribeCapturedSamples(*waiting); }));
}

// Hands the samples to the speech service with the language selected now.
// What was transcribed while recording counts: only the rest is left.
void DictationController::transcribeCapturedSamples(Samples samples) {
    // Worked out before the samples are moved away below.
    const double duration = countedDuration(samples.size());
    auto handle = lifetime_.guard([this, duration](Result<std::string, WhisperError> result) {
        handleTranscriptionResult(std::move(result), duration);
    });
    stopLiveReading();
    // Emptied as it is handed over, so that the next dictation, which begins with
    // cancelLiveTranscription, cannot cancel a transcription that is being finished. The language
    // is read again because it can have changed since the live transcription began.
    if (auto live = std::exchange(liveTranscription_, nullptr)) {
        live->finish(std::move(samples), selectedLanguageCode(), std::move(handle));
        return;
    }
    services_.whisper.transcribe(std::move(samples), selectedLanguageCode(), std::move(handle));
}

void DictationController::handleTranscriptionResult(Result<std::string, WhisperError> result, double duration) {
    if (!result) {
        if (result.error().kind() == WhisperError::Kind::noSpeechDetected) {
            services_.recordingOverlay.presentNoSpeechNotice();
        } else {
            services_.recordingOverlay.hide();
            // The alert is modal and the state stays transcribing until it is answered, so a press
            // of the key meanwhile starts no dictation.
            showTranscriptionErrorAlert(result.error().errorDescription());
        }
        returnToIdle();
        return;
    }

    Preferences& preferences = services_.preferences;
    std::string text = std::move(result.value());
    // Tested on the raw transcript, before the filter and the rules can change the words of the
    // phrase.
    if (preferences.cancelWordEnabled() && services_.cancelPhrases.endsWithCancelPhrase(text)) {
        // Discarded: no sound, no statistics, no notification, no last text.
        services_.recordingOverlay.hide();
        returnToIdle();
        return;
    }
    // The order matters: annotations go first, so that the rules see only what is left, and upper
    // case comes last, so that the rules cannot undo it. Caps Lock is read now, when the
    // transcript is ready, not when the key was pressed.
    if (preferences.filterWhisperAnnotations()) text = services_.postprocessing.filterAnnotations(text);
    if (preferences.postprocessingEnabled()) text = services_.postprocessing.applyRules(text);
    if (services_.eventTap.modifierFlags() & eventflags::alphaShift) text = upperCased(text);

    // Posted for an empty text too, which can remain when the filter removes a transcript such as
    // "(music)"; observers must accept that.
    services_.notificationCenter.post(notifications::didTranscribe, nullptr, PropertyDictionary{{"text", text}});
    if (!text.empty()) {
        // Read before the assignment. A text set earlier through setLastTranscription counts as
        // well, and the callback is then not called.
        bool first = !lastTranscription_;
        lastTranscription_ = text;
        // "Copy Last Transcription" is greyed until there is one.
        if (first && onFirstTranscription) onFirstTranscription();
    }
    // An empty text is counted as well. The seconds come from the length of the recording, not
    // from the time the transcription took.
    preferences.setTotalTranscriptionCount(preferences.totalTranscriptionCount() + 1);
    preferences.setTotalSecondsTranscribed(preferences.totalSecondsTranscribed() + duration);
    playSound("stop");
    deliver(text);
    returnToIdle();
}

void DictationController::deliver(const std::string& text) {
    if (services_.preferences.outputMode() == OutputMode::clipboard) {
        services_.pasteboard.clearContents();
        services_.pasteboard.setString(text);
        // Said only once read back: a desktop may keep the clipboard from a
        // program without keyboard focus.
        if (services_.pasteboard.holdsString(text)) {
            services_.recordingOverlay.presentCopiedNotice();
        } else {
            logLine("the desktop did not let Wordlark put the text on the clipboard");
            // The user can still get at the text: handleTranscriptionResult stores one that is not
            // empty as the last transcription before it calls deliver.
            showClipboardRefusedNotice();
        }
        return;
    }
    // Hidden before the insertion, because insertText can lead to a notice on the pill, which a
    // later hide would take away.
    services_.recordingOverlay.hide();
    services_.textInjection.insertText(services_.textInjection.adjustForSmartInsertion(text));
}

void DictationController::showTranscriptionErrorAlert(const std::string& message) {
    services_.alerts.runModal({localizedText(QT_TRANSLATE_NOOP("Wordlark", "Transcription Error")),
                               message,
                               dictation::AlertStyle::warning,
                               {localizedText(QT_TRANSLATE_NOOP("Wordlark", "OK"))}});
}

void DictationController::showAccessibilityFallbackNotice() {
    services_.recordingOverlay.presentAccessibilityFallbackNotice();
}

void DictationController::showClipboardRefusedNotice() {
    services_.recordingOverlay.presentError(localizedText(QT_TRANSLATE_NOOP(
        "Wordlark", "The desktop didn’t let Wordlark use the clipboard. Use “Copy Last Transcription” in the menu.")));
}

void DictationController::cancelDictation() {
    if (appState_ != AppState::listening) return;  // Esc while transcribing does nothing
    removeEscapeMonitors();
    stopAudioLevelTimer();
    cancelLiveTranscription();
    // With a tail of 0 the capture does not record on. The completion discards the samples and
    // touches nothing of the controller, so it needs no guard.
    services_.audioCapture.stopCapture(0, [](std::optional<Samples>) {});
    services_.recordingOverlay.hide();
    returnToIdle();
    // A latched or held key must not produce a later key-up.
    hotkeyManager_.reset();
}

void DictationController::handleIgnoredTap() {
    // In the transcribing state an ignored tap changes nothing, and the text of the earlier
    // recording is still delivered.
    if (appState_ == AppState::listening) cancelDictation();
}

void DictationController::handleCaptureInterrupted() {
    if (appState_ != AppState::listening) return;
    stopAudioLevelTimer();
    stopLiveReading();
    removeEscapeMonitors();
    // Set before the capture is stopped, so that a key-up or Esc arriving in the meantime cannot
    // end the same dictation twice.
    appState_ = AppState::transcribing;
    updateStatusDisplay();
    // No tail is asked for, since the device is gone and there is nothing more to record.
    services_.audioCapture.stopCapture(0, lifetime_.guard([this](std::optional<Samples> samples) {
        // No recording and an empty one are treated alike: there is nothing to transcribe, so the
        // pill names the cause instead.
        if (samples && !samples->empty()) {
            // No readiness check: a service that is not ready answers notReady.
            transcribeCapturedSamples(std::move(*samples));
            return;
        }
        cancelLiveTranscription();
        services_.recordingOverlay.presentError(
            localizedText(QT_TRANSLATE_NOOP("Wordlark", "Microphone disconnected")));
        returnToIdle();
    }));
}

void DictationController::playSound(const std::string& name) {
    if (!services_.preferences.soundsEnabled()) return;
    services_.soundPlayer.play(name);
}

void DictationController::updateStatusDisplay() {
    // The state is read when the queued call runs, not when it is queued. If it goes from
    // listening to idle within one step, both queued calls report idle.
    services_.dispatcher.mainQueue().async(lifetime_.guard([this] {
        if (onStatusDisplayUpdate) onStatusDisplayUpdate(appState_);
    }));
}

// From here on beginDictation accepts a press again. Only the state is set, so callers must have
// dealt with timers, monitors and the pill before.
void DictationController::returnToIdle() {
    appState_ = AppState::idle;
    updateStatusDisplay();
}

}  // namespace wordlark
