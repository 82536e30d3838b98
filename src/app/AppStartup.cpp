// Start-up: from launch to a running engine (or the setup wizard first),
// and the observers that keep permissions and preferences current.

#include "app/AppStartup.h"

#include "common/Log.h"
#include "common/Texts.h"
#include "platform/MediaAuthorization.h"
#include "platform/ShortcutRegistry.h"
#include "preferences/ICloudSyncService.h"
#include "preferences/Preferences.h"

namespace wordlark {

AppStartup::AppStartup(AppServices services, AppShellServices shell, DictationController& dictation,
                       MicrophoneList& microphones, PermissionWatch& permissions, StatusMenuController& menu)
    : services_(services),
      shell_(shell),
      dictation_(dictation),
      microphones_(microphones),
      permissions_(permissions),
      menu_(menu),
      lastHotkeyOption_(rawValue(services.preferences.hotkeyOption())),
      lastCopyLastTranscriptionMenuEnabled_(services.preferences.copyLastTranscriptionMenuEnabled()),
      lastTranscribeFileShortcut_(services.preferences.transcribeFileShortcut()) {}

AppStartup::~AppStartup() {
    for (auto* token : {&hotkeyObserver_, &micGrantedObserver_, &inputMonitoringGrantedObserver_}) {
        if (*token) services_.notificationCenter.removeObserver(*token);
    }
}

void AppStartup::applicationDidFinishLaunching() {
    auto& prefs = services_.preferences;
    // The Edit menu: Qt's text widgets carry the standard editing shortcuts
    // themselves, and no global shortcut of ours takes them.
    services_.textInjection.setOnAccessibilityMissing(
        lifetime_.guard([this] { dictation_.showAccessibilityFallbackNotice(); }));
    services_.textInjection.setOnClipboardRefused(lifetime_.guard([this] { dictation_.showClipboardRefusedNotice(); }));
    shell_.modelLoader.setOnLoadError(lifetime_.guard([this](const std::string& message) {
        handleModelLoadError(message);
    }));
    shell_.cloudSync.start();
    if (auto microphone = prefs.selectedMicrophoneID()) microphones_.setPreferredMicrophoneID(*microphone);
    if (shell_.modelLoader.isModelDownloaded()) {
        shell_.modelLoader.ensureLoaded(lifetime_.guard([this] {
            services_.notificationCenter.post(notifications::modelLoaded);
            menu_.updateStatusDisplay();
        }));
    }
    if (needsSetup()) beginSetupFlow();
    else startEngine();
}

bool AppStartup::needsSetup() {
    return services_.preferences.setupWizardInProgress() || !shell_.modelLoader.isModelDownloaded() ||
           services_.mediaAuthorization.microphoneStatus() != AuthorizationStatus::authorized ||
           !permissions_.isInputMonitoringGranted();
}

void AppStartup::beginSetupFlow() {
    isWizardFlow_ = true;
    services_.preferences.setSetupWizardInProgress(true);
    services_.preferences.store().synchronize();
    auto loadThenAnnounce = lifetime_.guard([this] {
        shell_.modelLoader.ensureLoaded(lifetime_.guard([this] {
            services_.notificationCenter.post(notifications::modelLoaded);
        }));
    });
    SetupWizardCallbacks callbacks;
    callbacks.onModelDownloaded = loadThenAnnounce;
    callbacks.onModelRetry = loadThenAnnounce;
    callbacks.onAppReady = lifetime_.guard([this] { startEngine(); });
    callbacks.onSetupComplete = lifetime_.guard([this] {
        isWizardFlow_ = false;
        menu_.rebuildMenuIfStatusItemExists();
    });
    callbacks.onSetupDismissed = lifetime_.guard([this] {
        isWizardFlow_ = false;
        services_.preferences.setSetupWizardInProgress(false);
        if (shell_.statusItem.exists()) menu_.rebuildMenu();
        else startEngine();
    });
    shell_.windows.showSetupWizard(std::move(callbacks));
}

void AppStartup::startEngine() {
    if (engineStarted_) return;
    engineStarted_ = true;
    auto& center = services_.notificationCenter;
    auto& main = services_.dispatcher.mainQueue();

    microphones_.discoverAndApply(MicrophoneList::Occasion::startup);
    microphones_.installDeviceListeners();
    auto availability = lifetime_.guard([this](bool ready) { microphones_.updateMicrophoneAvailability(ready); });
    if (services_.mediaAuthorization.microphoneStatus() == AuthorizationStatus::authorized) {
        shell_.microphoneHardware.warmUp(availability);
    }
    micGrantedObserver_ = center.addObserver(notifications::microphoneGranted, &main,
                                             lifetime_.guard([this, availability](const Notification&) {
                                                 microphones_.discoverAndApply(
                                                     MicrophoneList::Occasion::permissionGranted);
                                                 shell_.microphoneHardware.warmUp(availability);
                                                 permissions_.microphoneGranted();
                                                 menu_.rebuildMenuIfStatusItemExists();
                                             }));
    inputMonitoringGrantedObserver_ = center.addObserver(
        notifications::inputMonitoringGranted, &main, lifetime_.guard([this](const Notification&) {
            if (permissions_.inputMonitoringGranted()) menu_.rebuildMenuIfStatusItemExists();
        }));
    services_.audioCapture.setOnCaptureInterrupted(lifetime_.guard([this] { dictation_.handleCaptureInterrupted(); }));

    if (isWizardFlow_) {
        if (services_.whisper.isReady()) {
            menu_.updateStatusDisplay();
        } else {
            services_.whisper.setOnReady(lifetime_.guard([this] { menu_.updateStatusDisplay(); }));
            shell_.modelLoader.ensureLoaded(lifetime_.guard([this] {
                services_.notificationCenter.post(notifications::modelLoaded);
                menu_.updateStatusDisplay();
            }));
        }
    } else {
        services_.recordingOverlay.presentModelLoading();
        shell_.modelLoader.ensureLoaded(lifetime_.guard([this] {
            services_.recordingOverlay.hide();
            dictation_.playSound("ready");
            services_.notificationCenter.post(notifications::modelLoaded);
            menu_.updateStatusDisplay();
        }));
    }

    auto& hotkey = dictation_.hotkeyManager();
    hotkey.onKeyDown = lifetime_.guard([this] { dictation_.beginDictation(); });
    hotkey.onKeyUp = lifetime_.guard([this] { dictation_.endDictation(); });
    hotkey.onIgnored = lifetime_.guard([this] { dictation_.handleIgnoredTap(); });
    hotkey.start();

    main.asyncAfter(1.5, lifetime_.guard([this] {
        permissions_.checkInputMonitoring();
        permissions_.checkMicrophonePermission();
    }));
    shell_.shortcuts.onKeyDown("showTranscribeFile", lifetime_.guard([this] { shell_.windows.showTranscribeFile(); }));
    hotkeyObserver_ = center.addObserver(notifications::defaultsDidChange, &main,
                                         lifetime_.guard([this](const Notification&) { handlePreferencesChanged(); }));
}

void AppStartup::handleModelLoadError(const std::string& message) {
    if (!isWizardFlow_) {
        services_.recordingOverlay.hide();
        services_.recordingOverlay.presentError(
            localizedText(QT_TRANSLATE_NOOP("Wordlark", "Couldn’t load the speech model")));
    }
    menu_.updateStatusDisplay();
    services_.notificationCenter.post(notifications::modelLoadFailed, nullptr, {{"error", PropertyValue(message)}});
}

void AppStartup::handlePreferencesChanged() {
    auto hotkey = std::string(rawValue(services_.preferences.hotkeyOption()));
    if (hotkey != lastHotkeyOption_) {
        lastHotkeyOption_ = hotkey;
        dictation_.hotkeyManager().stop();
        dictation_.hotkeyManager().start();
        menu_.updateStatusDisplay();
    }
    bool menuChanged = false;
    bool enabled = services_.preferences.copyLastTranscriptionMenuEnabled();
    if (enabled != lastCopyLastTranscriptionMenuEnabled_) {
        lastCopyLastTranscriptionMenuEnabled_ = enabled;
        if (!enabled) dictation_.setLastTranscription(std::nullopt);
        menuChanged = true;
    }
    // The menu shows the file window's shortcut beside its item.
    auto shortcut = services_.preferences.transcribeFileShortcut();
    if (shortcut != lastTranscribeFileShortcut_) {
        lastTranscribeFileShortcut_ = shortcut;
        menuChanged = true;
    }
    if (menuChanged) menu_.rebuildMenuIfStatusItemExists();
}

}  // namespace wordlark
