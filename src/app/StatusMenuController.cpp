// The tray item and its menu: built as a whole from the current state,
// with the status line and the icon updated in place between rebuilds.

#include "app/StatusMenuController.h"

#include "common/Texts.h"
#include "platform/Pasteboard.h"
#include "platform/Updater.h"
#include "platform/Workspace.h"
#include "preferences/Preferences.h"
#include "presentation/MicrophoneTexts.h"

namespace wordlark {

StatusMenuController::StatusMenuController(AppServices services, AppShellServices shell,
                                           DictationController& dictation, MicrophoneList& microphones,
                                           PermissionWatch& permissions)
    : services_(services), shell_(shell), dictation_(dictation), microphones_(microphones),
      permissions_(permissions) {
    shell.statusItem.onAction = lifetime_.guard(
        [this](MenuAction action, const std::optional<std::string>& object) { performMenuAction(action, object); });
    shell.statusItem.onMenuWillOpen = lifetime_.guard([this] { menuWillOpen(); });
    shell.statusItem.onMenuDidClose = lifetime_.guard([this] { menuDidClose(); });
    dictation.onStatusDisplayUpdate = lifetime_.guard([this](AppState state) { refreshStatusItem(state); });
    dictation.onFirstTranscription = lifetime_.guard([this] { rebuildMenuIfStatusItemExists(); });
}

std::string StatusMenuController::statusText() const {
    if (services_.whisper.isReady()) {
        switch (dictation_.appState()) {
        case AppState::idle:
            // Without a microphone the key cannot work: say why instead.
            if (permissions_.soundServerUnreachable()) {
                return localizedText(microphoneTexts::statusSoundServerUnreachable);
            }
            if (microphones_.noMicrophoneFound()) return localizedText(microphoneTexts::statusNoMicrophone);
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

StatusMenuState StatusMenuController::statusMenuState() {
    StatusMenuState state;
    state.statusText = statusText();
    state.microphonePermissionMissing = permissions_.microphonePermissionMissing();
    state.soundServerUnreachable = permissions_.soundServerUnreachable();
    state.inputMonitoringMissing = permissions_.inputMonitoringMissing();
    state.microphoneUnavailable = microphones_.microphoneUnavailable();
    state.needsSetup = needsSetup && needsSetup();
    state.defaultInputDeviceName = microphones_.defaultInputDeviceName();
    state.availableMicrophones = microphones_.availableMicrophones();
    state.selectedMicrophoneID = microphones_.selectedMicrophoneID();
    state.copyLastTranscriptionMenuEnabled = services_.preferences.copyLastTranscriptionMenuEnabled();
    const auto& last = dictation_.lastTranscription();
    state.hasLastTranscription = last && !last->empty();
    state.selectedLanguageCode = dictation_.selectedLanguageCode();
    state.transcribeFileShortcut = services_.preferences.transcribeFileShortcut();
    state.keySource = shell_.keySource;
    return state;
}

void StatusMenuController::createStatusItem() {
    shell_.statusItem.create();
    shell_.statusItem.setIcon(icons::menuBar);
    rebuildMenu();
    updateStatusDisplay();
}

void StatusMenuController::rebuildMenu() { shell_.statusItem.setMenu(buildStatusMenu(statusMenuState())); }

void StatusMenuController::rebuildMenuIfStatusItemExists() {
    if (shell_.statusItem.exists()) rebuildMenu();
}

void StatusMenuController::refreshStatusItem(AppState state) {
    if (!shell_.statusItem.exists()) return;
    if (!services_.whisper.isReady()) shell_.statusItem.setIcon(icons::menuBarLoading);
    else if (state == AppState::listening) shell_.statusItem.setIcon(icons::menuBarRecording);
    else shell_.statusItem.setIcon(icons::menuBar);
    shell_.statusItem.setStatusLine(statusText());
}

void StatusMenuController::menuWillOpen() {
    // The icon stays as it is: the recording icon would read as "recording".
    permissions_.checkInputMonitoring();
    permissions_.checkMicrophonePermission();
}

void StatusMenuController::menuDidClose() { updateStatusDisplay(); }

void StatusMenuController::performMenuAction(MenuAction action, const std::optional<std::string>& object) {
    switch (action) {
    case MenuAction::none: break;
    case MenuAction::requestMicrophone:
        if (permissions_.requestMicrophone()) rebuildMenu();
        break;
    case MenuAction::requestInputMonitoring:
        if (permissions_.requestInputMonitoring()) rebuildMenu();
        break;
    case MenuAction::showSetupWizard:
        if (onShowSetupWizard) onShowSetupWizard();
        break;
    case MenuAction::showKeyBindingHelp: services_.workspace.openURL(helpPages::keyBindings); break;
    case MenuAction::selectMicrophone:
        microphones_.selectMicrophone(object);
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

void StatusMenuController::copyLastTranscription() {
    const auto& last = dictation_.lastTranscription();
    if (!last || last->empty()) return;
    services_.pasteboard.clearContents();
    services_.pasteboard.setString(*last);
}

void StatusMenuController::selectLanguage(std::optional<std::string> code) {
    dictation_.setSelectedLanguageCode(code);
    shell_.statusItem.setChecked(MenuAction::selectLanguage, code);
}

}  // namespace wordlark
