#pragma once
// The dictation controller: one press of the push-to-talk key turned into
// delivered text.
//
// One dictation: onKeyDown -> beginDictation (listening: Esc monitors, pill,
// level timer, capture start, "start" sound) -> onKeyUp -> endDictation
// (transcribing: capture stop after a 0.3 s tail) -> the speech service ->
// cancel-phrase test, annotation filter, postprocessing, Caps Lock ->
// "wordlarkDidTranscribe", statistics, "stop" sound -> clipboard or
// insertion -> idle.
//
// Threading: construct, destroy and call every operation on the main queue.
// Completions and callbacks handed to other services hold the controller
// weakly and do nothing once it is gone.

#include "app/DictationServices.h"
#include "dispatch/Lifetime.h"
#include "dispatch/NotificationCenter.h"
#include "dispatch/Queue.h"
#include "hotkey/HotkeyManager.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace wordlark {

class EventTap;
class MediaAuthorization;
class Pasteboard;
class Preferences;
class SoundPlayer;
class Workspace;

// The state of the current dictation.
enum class AppState { idle, listening, transcribing };
std::string_view name(AppState state);

// The services the application uses; all of them outlive it.
struct AppServices {
    dispatch::Dispatcher& dispatcher;
    NotificationCenter& notificationCenter;
    Preferences& preferences;
    EventTap& eventTap;  // the hotkey manager's tap; also the Caps Lock state
    MediaAuthorization& mediaAuthorization;
    Workspace& workspace;    // opens the privacy page
    Pasteboard& pasteboard;  // the "clipboard" output mode
    SoundPlayer& soundPlayer;
    dictation::AudioCapture& audioCapture;
    dictation::SpeechService& whisper;
    dictation::Postprocessing& postprocessing;
    dictation::CancelPhrases& cancelPhrases;
    dictation::TextDelivery& textInjection;
    dictation::RecordingIndicator& recordingOverlay;
    dictation::AlertPresenter& alerts;
};

class DictationController {
public:
    explicit DictationController(AppServices services);
    ~DictationController();
    DictationController(const DictationController&) = delete;
    DictationController& operator=(const DictationController&) = delete;

    // Seconds of recording kept after the key is released.
    static constexpr double hotkeyReleaseTail = 0.3;
    // The level timer's interval: 15 ticks per second.
    static constexpr double audioLevelInterval = 1.0 / 15.0;
    // A recording is read for transcription while it goes on once it has
    // run this long, then once per liveReadInterval.
    static constexpr double liveTranscriptionDelay = 5.0;
    static constexpr double liveReadInterval = 1.0;

    // HotkeyManager.onKeyDown: starts a dictation if possible.
    void beginDictation();
    // HotkeyManager.onKeyUp: stops recording after the tail and transcribes.
    void endDictation();
    // Esc while listening, or an ignored tap while listening: drops the
    // dictation.
    void cancelDictation();
    // HotkeyManager.onIgnored: a short tap that started nothing, or a chord
    // that drops the recording its press started.
    void handleIgnoredTap();
    // Whether the dictation listening now has picked up any sound; the
    // hotkey manager asks it before it lets a late key drop the recording.
    bool recordingHasSound() const;
    // AudioCapture's interruption callback: ends the dictation early with
    // what was recorded.
    void handleCaptureInterrupted();
    // TextDelivery's accessibility-missing callback: the text went to the
    // clipboard instead.
    void showAccessibilityFallbackNotice();
    // The text could not be put on the clipboard: where to find it instead.
    void showClipboardRefusedNotice();
    // Plays "start", "stop" or "ready" unless sounds are turned off.
    void playSound(const std::string& name);

    // The local Esc monitor: the Qt layer calls this with every key-down in
    // the application's own windows (Escape = key code 53). Returns true
    // when the event is consumed and must not be passed on.
    bool handleLocalKeyDown(std::uint16_t keyCode);

    AppState appState() const { return appState_; }
    HotkeyManager& hotkeyManager() { return hotkeyManager_; }
    // Whether the level timer runs and the Esc monitors are installed (both
    // only while listening).
    bool hasAudioLevelTimer() const { return audioLevelTimer_ != nullptr; }
    bool hasEscapeMonitors() const { return escapeGlobalMonitor_ != nullptr; }

    // Text of the last delivered transcription.
    const std::optional<std::string>& lastTranscription() const { return lastTranscription_; }
    void setLastTranscription(std::optional<std::string> text) { lastTranscription_ = std::move(text); }
    // Called when the first transcription of the run is delivered.
    std::function<void()> onFirstTranscription;
    // Whether the sound server lists no microphone at all (set by the
    // application): a recording that cannot start then says to connect one.
    std::function<bool()> noMicrophoneFound;

    // The language of dictation and of file transcription alike; none
    // means automatic detection. Starts as the stored "selectedLanguageCode",
    // or "en" when none is stored, and follows every later change of the
    // stored value (a choice synced from another computer; a removed key is
    // automatic detection there). Assigning stores it under
    // "selectedLanguageCode" (none removes the key).
    const std::optional<std::string>& selectedLanguageCode() const;
    void setSelectedLanguageCode(std::optional<std::string> code);

    // Refreshes the status display on the next turn of the main queue
    // (always after the current step): calls onStatusDisplayUpdate with the
    // state then. Every change of the state asks for one.
    void updateStatusDisplay();
    std::function<void(AppState)> onStatusDisplayUpdate;

private:
    void handleCaptureStart(dictation::CaptureStartResult result);
    void handleCapturedSamples(std::optional<dictation::Samples> samples);
    void transcribeCapturedSamples(dictation::Samples samples);
    void handleTranscriptionResult(Result<std::string, WhisperError> result, double duration);
    void deliver(const std::string& text);
    void startAudioLevelTimer();
    void stopAudioLevelTimer();
    void startLiveTranscription();
    void readRecordingForLiveTranscription();
    void stopLiveReading();
    void cancelLiveTranscription();
    void installEscapeMonitors();
    void removeEscapeMonitors();
    void showTranscriptionErrorAlert(const std::string& message);
    void returnToIdle();

    AppServices services_;
    HotkeyManager hotkeyManager_;
    std::shared_ptr<dispatch::Timer> audioLevelTimer_;
    // The level meter has shown sound in this dictation (it reads 0 until
    // the input rises above silence).
    bool heardSound_ = false;
    // The dictation's transcription while recording, if the speech service
    // offers one; read from the capture by a timer while listening.
    std::shared_ptr<dictation::LiveTranscription> liveTranscription_;
    std::shared_ptr<dispatch::WorkItem> liveStart_;
    std::shared_ptr<dispatch::Timer> liveReadTimer_;
    std::size_t liveSamplesRead_ = 0;
    std::shared_ptr<dictation::LiveTranscription> liveReadFor_;  // of the read under way
    HotkeyManager::MonitorToken escapeGlobalMonitor_;
    bool escapeLocalMonitor_ = false;
    AppState appState_ = AppState::idle;
    // The language in use, and the stored value it was last matched with:
    // a stored value that differs from that one was changed elsewhere.
    mutable std::optional<std::string> selectedLanguageCode_ = "en";
    mutable std::optional<std::string> storedLanguageSeen_;
    std::optional<std::string> lastTranscription_;

    dispatch::Lifetime lifetime_;  // last: dies first
};

}  // namespace wordlark
