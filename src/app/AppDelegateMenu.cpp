// The tray item and its menu: built as a whole from the current state,
// with the status line and the icon updated in place between rebuilds.

#include "app/AppDelegate.h"

#include "common/Texts.h"
#include "platform/EventTap.h"
#include "platform/MediaAuthorization.h"
#include "platform/Pasteboard.h"
#include "platform/Updater.h"
#include "platform/Workspace.h"
#include "preferences/Preferences.h"

namespace wordlark {

namespace {
constexpr const char* kMicrophonePrivacyURL =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone";
constexpr const char* kListenEventPrivacyURL =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_ListenEvent";
}  // namespace

std::string AppDelegate::statusText() const {
    if (services_.whisper.isReady()) {
        switch (dictation_.appState()) {
        case AppState::idle:
            if (shell_.keySource == KeySource::controlInterface) {
                return localizedText(keySourceText::trayIdleWithBinding);
            }
            return localizedText(QT_TRANSLATE_NOOP("Wordlark", "Hold down %1 to transcribe"),
                                 {displayName(services_.preferences.hotkeyOption())});
        case AppState::listening: return localizedText(QT_TRANSLATE_NOOP("Wordlark", "Listening…"));
        case AppState::transcribing: return localizedText(QT_TRANSLATE_NOOP("Wordlark", "Transcribing…"));
        }
    }
    if (shell_.modelLoader.loadError()) {
        return localizedText(QT_TRANSLATE_NOOP("Wordlark", "Speech model failed to load"));
    }
    return localizedText(QT_TRANSLATE_NOOP("Wordlark", "Loading model…"));
}

StatusMenuState AppDelegate::statusMenuState() {
    StatusMenuState state;
    state.statusText = statusText();
    state.microphonePermissionMissing = microphonePermissionMissing_;
    state.inputMonitoringMissing = inputMonitoringMissing_;
    state.microphoneUnavailable = microphones_->microphoneUnavailable();
    state.needsSetup = needsSetup();
    state.defaultInputDeviceName = microphones_->defaultInputDeviceName();
    state.availableMicrophones = microphones_->availableMicrophones();
    state.selectedMicrophoneID = microphones_->selectedMicrophoneID();
    state.copyLastTranscriptionMenuEnabled = services_.preferences.copyLastTranscriptionMenuEnabled();
    state.hasLastTranscription = dictation_.lastTranscription() && !dictation_.lastTranscription()->empty();
    state.selectedLanguageCode = dictation_.selectedLanguageCode();
    state.transcribeFileShortcut = services_.preferences.transcribeFileShortcut();
    state.keySource = shell_.keySource;
    return state;
}

void AppDelegate::createStatusItem() {
    shell_.statusItem.create();
    shell_.statusItem.setIcon(icons::menuBar);
    rebuildMenu();
    updateStatusDisplay();
}

void AppDelegate::rebuildMenu() { shell_.statusItem.setMenu(buildStatusMenu(statusMenuState())); }

void AppDelegate::menuWillOpen() {
    // The icon stays as it is: the recording icon would read as "recording".
    checkInputMonitoring();
    checkMicrophonePermission();
}

void AppDelegate::menuDidClose() { updateStatusDisplay(); }

void AppDelegate::performMenuAction(MenuAction action, const std::optional<std::string>& object) {
    switch (action) {
    case MenuAction::none: break;
    case MenuAction::requestMicrophone: requestMicrophoneFromMenu(); break;
    case MenuAction::requestInputMonitoring: requestInputMonitoringFromMenu(); break;
    case MenuAction::showSetupWizard: beginSetupFlow(); break;
    case MenuAction::showKeyBindingHelp: services_.workspace.openURL(helpPages::keyBindings); break;
    case MenuAction::selectMicrophone:
        microphones_->selectMicrophone(object);
        shell_.statusItem.setChecked(MenuAction::selectMicrophone, object);
        break;
    case MenuAction::copyLastTranscription: copyLastTranscription(); break;
    case MenuAction::showTranscribeFile: shell_.windows.showTranscribeFile(); break;
    case MenuAction::checkForUpdates: shell_.updater.checkForUpdates(); break;
    case MenuAction::selectLanguage: selectLanguage(object); break;
    case MenuAction::showSettings: shell_.windows.showSettings(0); break;
    case MenuAction::showAbout: shell_.windows.showAbout(); break;
    case MenuAction::quit: shell_.windows.quit(); break;
    }
}

void AppDelegate::requestMicrophoneFromMenu() {
    switch (services_.mediaAuthorization.microphoneStatus()) {
    case AuthorizationStatus::notDetermined: {
        auto& main = services_.dispatcher.mainQueue();
        auto& center = services_.notificationCenter;
        services_.mediaAuthorization.requestMicrophoneAccess([&main, &center](bool granted) {
            if (granted) main.async([&center] { center.post(notifications::microphoneGranted); });
        });
        break;
    }
    case AuthorizationStatus::authorized:
        microphonePermissionMissing_ = false;
        rebuildMenu();
        break;
    default: services_.workspace.openURL(kMicrophonePrivacyURL); break;
    }
}

void AppDelegate::requestInputMonitoringFromMenu() {
    if (isInputMonitoringGranted()) {
        inputMonitoringMissing_ = false;
        dictation_.hotkeyManager().stop();
        dictation_.hotkeyManager().start();
        rebuildMenu();
        return;
    }
    services_.eventTap.requestListenAccess();
    services_.dispatcher.mainQueue().asyncAfter(
        0.5, lifetime_.guard([this] { services_.workspace.openURL(kListenEventPrivacyURL); }));
}

void AppDelegate::copyLastTranscription() {
    if (!dictation_.lastTranscription() || dictation_.lastTranscription()->empty()) return;
    services_.pasteboard.clearContents();
    services_.pasteboard.setString(*dictation_.lastTranscription());
}

void AppDelegate::selectLanguage(std::optional<std::string> code) {
    dictation_.setSelectedLanguageCode(code);
    shell_.statusItem.setChecked(MenuAction::selectLanguage, code);
}

}  // namespace wordlark
