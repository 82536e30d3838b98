// Program entry of Wordlark: builds every service in order, hands them to
// the application delegate and runs the Qt event loop. Without a display it
// runs headless: it prints its start-up lines and waits for a signal.
//
// SIGTERM, SIGINT and SIGHUP end the program through its main loop, which
// then saves the preferences and returns 0. A lost display ends it at once,
// with a log line, the preferences saved and status 0 (DisplayLoss.h).

#include "app/AppDelegate.h"
#include "app/CommandLine.h"
#include "app/ControlInterface.h"
#include "app/ProcessorCheck.h"
#include "app/ServiceAdapters.h"
#include "app/SpeechAdapters.h"
#include "app/ui/ControlService.h"
#include "app/ui/DisplayLoss.h"
#include "app/ui/EscapeKeyFilter.h"
#include "app/ui/Translations.h"
#include "app/ui/QtShell.h"
#include "app/ui/TrayController.h"
#include "common/Log.h"
#include "common/Texts.h"
#include "dispatch/NotificationCenter.h"
#include "dispatch/QuitSignals.h"
#include "dispatch/ThreadDispatcher.h"
#include "engine/CpuFeatures.h"
#include "engine/WhisperEngine.h"
#include "onboarding/ui/QtSetupWizardWindow.h"
#include "platform/linux/AtspiAccessibilityReader.h"
#include "platform/linux/CurlModelDownloader.h"
#include "platform/linux/FfmpegMediaReader.h"
#include "platform/linux/FileCloudKeyValueStore.h"
#include "platform/linux/FileDefaultsStore.h"
#include "platform/linux/JournaldLog.h"
#include "platform/linux/LinuxProcessorInfo.h"
#include "platform/linux/LinuxUpdater.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/linux/PulseAudioHardware.h"
#include "platform/linux/PulseContext.h"
#include "platform/linux/PulseMediaAuthorization.h"
#include "platform/linux/PulseSoundPlayer.h"
#include "platform/linux/Session.h"
#include "platform/linux/WlClipboardPasteboard.h"
#include "platform/linux/XdgLoginItem.h"
#include "platform/linux/XdgPaths.h"
#include "platform/qt/MutterRemoteDesktop.h"
#include "platform/qt/QtMainQueue.h"
#include "platform/qt/QtPasteboard.h"
#include "presentation/RecordingOverlay.h"
#include "presentation/ui/AboutWindowController.h"
#include "presentation/ui/DesktopAppearance.h"
#include "presentation/ui/PillArtwork.h"
#include "presentation/ui/RecordingOverlayPanel.h"
#include "preferences/ICloudSyncService.h"
#include "preferences/Preferences.h"
#include "settings/ui/SettingsWindow.h"
#include "speech/ModelChoiceService.h"
#include "speech/ui/TranscribeFileWindowController.h"

#include <QApplication>
#include <QDBusConnection>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

using namespace wordlark;

// Sounds and the help page: installed beside the program or in the XDG data
// folders; the source tree's copy only for a program in its build folder.
std::filesystem::path resourcesFolder() {
    static const std::filesystem::path folder = [] {
        auto found = findResources(QCoreApplication::applicationFilePath().toStdString(), WORDLARK_BINARY_DIR,
                                   WORDLARK_SOURCE_RESOURCES_DIR);
        if (found.empty()) {
            logLine("resources: none found; without them there are no sounds and no help page");
        } else {
            logLine("resources: ", found.string());
        }
        return found;
    }();
    return folder;
}

#ifdef WORDLARK_FIXED_TEXT_ENGINE
// Built into the system tests' copy of the application only (never the
// installed program): WORDLARK_TEST_ENGINE_TEXT makes every transcription
// answer that text, so the tests drive the whole application without a real
// model.
class FixedTextEngine final : public SpeechEngine {
public:
    explicit FixedTextEngine(std::string text) : text_(std::move(text)) {}
    Result<std::vector<TranscriptionResult>, SpeechEngineError> transcribe(const std::vector<float>&,
                                                                          const DecodingOptions&,
                                                                          const TranscribeControls&) override {
        TranscriptionResult result;
        result.text = text_;
        return std::vector<TranscriptionResult>{result};
    }

private:
    std::string text_;
};
class FixedTextEngineFactory final : public SpeechEngineFactory {
public:
    explicit FixedTextEngineFactory(std::string text) : text_(std::move(text)) {}
    Result<std::shared_ptr<SpeechEngine>, SpeechEngineError> create(const SpeechEngineConfiguration&) override {
        return std::shared_ptr<SpeechEngine>(std::make_shared<FixedTextEngine>(text_));
    }

private:
    std::string text_;
};
#endif

std::shared_ptr<SpeechEngineFactory> makeEngineFactory() {
#ifdef WORDLARK_FIXED_TEXT_ENGINE
    if (const char* text = std::getenv("WORDLARK_TEST_ENGINE_TEXT")) return std::make_shared<FixedTextEngineFactory>(text);
#endif
    return std::make_shared<engine::WhisperEngineFactory>();
}

int runHeadless() {
    dispatch::QuitSignals quitSignals;
    Paths paths = xdgPaths();
    dispatch::MainLoop mainLoop;
    NotificationCenter center;
    FileDefaultsStore store(paths.preferencesFile, center);
    store.startWatching(mainLoop);
    Preferences preferences(store);
    logLine("no display: running headless (no hotkey, tray or windows)");
    logLine("preferences: ", paths.preferencesFile.string());
    logLine("models folder: ", paths.modelsDirectory.string());
    logLine("hotkey: ", displayName(preferences.hotkeyOption()));
    std::thread signalWatcher;
    if (quitSignals.isActive()) {
        signalWatcher = std::thread([&quitSignals, &mainLoop] {
            const auto code = quitSignals.wait();
            mainLoop.async([code, &mainLoop] {
                logLine("received ", dispatch::QuitSignals::name(code.value_or(0)), " — quitting");
                mainLoop.quit();
            });
        });
    }
    mainLoop.run();
    if (signalWatcher.joinable()) signalWatcher.join();
    store.synchronize();
    return 0;
}

// A dictation that the ending cuts short is said in the log.
void noteUnfinishedDictation(const DictationController& dictation, const char* why) {
    if (dictation.appState() == AppState::idle) return;
    logLine("a dictation was ", name(dictation.appState()), " when Wordlark ended; its text was not delivered (", why,
            ")");
}

}  // namespace

int main(int argc, char** argv) {
    // Writes to a socket or pipe whose other end is gone (the X server, the
    // sound server, a helper program that ended) fail with EPIPE where they
    // are made, so that the path that handles the loss runs to its end
    // instead of the process dying by SIGPIPE on whichever thread wrote.
    std::signal(SIGPIPE, SIG_IGN);
    const CommandLine commandLine = parseCommandLine(argc, argv);
    if (commandLine.action == CommandLine::Action::printHelp) {
        std::fputs(commandLineHelpText().c_str(), stdout);
        return 0;
    }
    if (commandLine.action == CommandLine::Action::printVersion) {
        std::fputs(commandLineVersionText().c_str(), stdout);
        return 0;
    }
    logLine("Wordlark ", WORDLARK_VERSION, " (", WORDLARK_BUILD_NUMBER, ") starting");
    const SessionInfo session = detectSession();
    const bool headless = commandLine.headless || session.server == DisplayServer::none;
    if (headless) return runHeadless();
    SessionCapabilities capabilities = probeCapabilities(session);
    SessionBackends backends = chooseBackends(session, capabilities);
    logLine(describeSession(session, backends));
    // Under Wayland the windows go through XWayland where it runs: there the
    // pill can stay on top without ever taking focus.
    if (backends.windows == WindowBackend::xwayland && !processEnvironment("QT_QPA_PLATFORM")) {
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    if (!displayReachable()) {
        logLine("cannot open the display ", processEnvironment("DISPLAY").value_or("(none)"), " — quitting");
        return 1;
    }

    guardDisplayWhileStarting();
    QApplication application(argc, argv);
    // One instance per session: a second start hands over to the first.
    switch (claimInstance(QDBusConnection::sessionBus())) {
    case InstanceClaim::claimed: break;
    case InstanceClaim::handedOver: logLine("Wordlark is already running; handed over to it"); return 0;
    case InstanceClaim::notAnswering:
        // It holds the session's name, so a second one must not run; but
        // nothing was handed over, and saying so would be untrue.
        logLine("Wordlark is already running but does not answer; nothing was handed over");
        return 1;
    case InstanceClaim::noBus: logLine("no session bus: the control interface is off"); break;
    }
    // From here on a signal waits on the pipe until the event loop runs.
    dispatch::QuitSignals quitSignals;
    QApplication::setApplicationName("Wordlark");
    QApplication::setQuitOnLastWindowClosed(false);
    // The user's language, before the first text is made.
    installTranslations(application);
    initPresentationResources();
    QApplication::setWindowIcon(QIcon(":/images/wordlark.svg"));

    // The program needs the instruction sets it was compiled for, SSE2 on
    // plain x86-64 (the engine picks faster kernels at run time, each only
    // after the processor has said it has them); anything less is refused
    // before a service starts.
    const engine::BaselineRequirement baseline = engine::baselineRequirement(engine::CpuFeatures::current());
    LinuxProcessorInfo processor(baseline.met, baseline.instructionSets);
    QtAlertPresenter alerts;
    if (!passesProcessorCheck(processor, baseline.instructionSets, alerts)) return 1;

    const std::string bundleIdentifier = WORDLARK_BUNDLE_IDENTIFIER;
    Paths paths = xdgPaths();
    QtMainQueue mainQueue;
    dispatch::ThreadDispatcher dispatcher(mainQueue);
    NotificationCenter center;
    FileDefaultsStore store(paths.preferencesFile, center);
    store.startWatching(mainQueue);
    Preferences preferences(store);
    JournaldLog journal(bundleIdentifier);

    auto pulse = std::make_shared<PulseContext>("Wordlark");
    PulseAudioHardware audioHardware(pulse);
    PulseMediaAuthorization authorization(pulse);
    // Our own paste keys are announced to the key listener, which leaves them out.
    auto postedKeys = std::make_shared<PostedKeys>();
    ControlInterface keys(makeKeyListener(backends.keys, postedKeys),
                          [&preferences] { return preferences.hotkeyOption(); });
    AtspiAccessibilityReader accessibility;
    LinuxWorkspace workspace(&accessibility, resourcesFolder() / "help" / "permissions.html");
    // GNOME's remote desktop session posts the keys and holds the clipboard:
    // one session, kept for the whole run.
    std::unique_ptr<MutterRemoteDesktop> remoteDesktop;
    if (backends.keystrokes == KeystrokeBackend::remoteDesktop || backends.clipboard == ClipboardBackend::remoteDesktop) {
        remoteDesktop = std::make_unique<MutterRemoteDesktop>([&workspace] { return workspace.frontmostIsTerminal(); });
        if (!remoteDesktop->isRunning()) {
            // Refused or broken: what the session offers without it.
            remoteDesktop.reset();
            capabilities.mutterRemoteDesktop = false;
            const SessionBackends fallback = chooseBackends(session, capabilities);
            backends.keystrokes = fallback.keystrokes;
            backends.clipboard = fallback.clipboard;
            logLine("the GNOME remote desktop session did not start; instead ", describeSession(session, backends));
        }
    }
    auto posterPointer = makeKeystrokePoster(
        backends.keystrokes, [&workspace] { return workspace.frontmostIsTerminal(); }, postedKeys);
    EventPoster& poster =
        backends.keystrokes == KeystrokeBackend::remoteDesktop ? *remoteDesktop : *posterPointer;
    std::unique_ptr<Pasteboard> pasteboardPointer;
    if (backends.clipboard == ClipboardBackend::dataControl) pasteboardPointer = std::make_unique<WlClipboardPasteboard>(mainQueue);
    else if (backends.clipboard == ClipboardBackend::qt) pasteboardPointer = std::make_unique<QtPasteboard>();
    Pasteboard& pasteboard =
        backends.clipboard == ClipboardBackend::remoteDesktop ? *remoteDesktop : *pasteboardPointer;
    PulseSoundPlayer sounds(resourcesFolder() / "sounds");

    auto capture = AudioCaptureManager::create({dispatcher, audioHardware, authorization, journal, bundleIdentifier});
    ModelLocation location(paths.modelsDirectory, preferences);
    WhisperService whisper(dispatcher, location, makeEngineFactory(), std::make_shared<FfmpegMediaReader>(), journal);
    whisper.vocabulary = [&preferences] { return preferences.vocabulary(); };
    whisper.engineThreads = [&preferences] { return preferences.engineThreads(); };
    // The speech model chosen in the settings (or with wordlarkctl), switched
    // to while the application runs.
    // The download source the user chose, asked for at each download.
    auto downloadSource = [&preferences] { return preferences.modelDownloadSource(); };
    ModelChoiceService speechModels(
        {dispatcher, center, preferences, location,
         std::make_shared<CurlModelDownloader>(CurlModelDownloader::builtInConfiguration(downloadSource), dispatcher.clock()),
         whisper});
    TextInjectionService textInjection(
        {dispatcher, center, preferences, accessibility, workspace, pasteboard, poster, paths.logsDirectory});
    DesktopAppearance appearance;
    // Native Wayland windows would take the focus from the target field.
    const bool pillOnScreen = backends.windows != WindowBackend::wayland;
    if (!pillOnScreen) {
        logLine("windows: native Wayland (no XWayland); the recording indicator stays off so that it never takes "
                "the focus");
    }
    QtOverlayHost overlayHost(preferences, appearance, pillOnScreen);
    RecordingOverlay overlay(preferences, mainQueue, overlayHost);
    AboutWindowController about(preferences, workspace);
    FileCloudKeyValueStore cloud(
        preferences.syncFolderPath(), center,
        {syncfolder::loadOrCreateComputerId(paths.syncStateDirectory / "computer-id"), paths.syncStateDirectory, {}});
    cloud.startWatching();
    iCloudSyncService cloudSync(mainQueue, center, store, cloud, journal);
    LinuxUpdater updater(workspace);
    auto shortcutsPointer = makeShortcutRegistry(backends.keys, store, mainQueue);
    ShortcutRegistry& shortcuts = *shortcutsPointer;
    XdgLoginItem loginItem(paths.autostartDirectory, QCoreApplication::applicationFilePath().toStdString());
    QtSettingsWindowFactory settingsWindows;
    SettingsWindowController settings(
        {mainQueue, center, store, cloudSync, loginItem, updater, shortcuts, backends.keys, &workspace},
        settingsWindows);
    settings.speechModels = &speechModels;
    settings.onSyncFolderChanged = [&cloud](const std::optional<std::string>& folder) {
        cloud.setFolder(folder ? std::optional<std::filesystem::path>(*folder) : std::nullopt);
        cloud.startWatching();
    };

    AudioCaptureAdapter captureAdapter(capture, audioHardware, mainQueue);
    SpeechServiceAdapter speechAdapter(whisper, location);
    PostprocessingAdapter postprocessing(preferences);
    CancelPhrasesAdapter cancelPhrases(preferences);
    TextDeliveryAdapter delivery(textInjection);
    TrayController tray;
    QtWindowHost windows;
    windows.about = [&about] { about.showAboutWindow(); };
    PermissionsManager permissions(dispatcher, authorization, keys, poster, workspace);
    permissions.countMicrophones = [&captureAdapter] { return captureAdapter.listMicrophones().size(); };
    SetupWizardController wizard(
        {dispatcher, center, preferences, permissions, loginItem, location,
         std::make_shared<CurlModelDownloader>(CurlModelDownloader::builtInConfiguration(downloadSource), dispatcher.clock()), {},
         backends.keys},
        qtSetupWizardWindowFactory());
    followApplicationQuit(wizard);
    windows.setupWizard = [&wizard](SetupWizardCallbacks callbacks) {
        wizard.onAppReady = std::move(callbacks.onAppReady);
        wizard.onModelDownloaded = std::move(callbacks.onModelDownloaded);
        wizard.onModelRetry = std::move(callbacks.onModelRetry);
        wizard.onSetupComplete = std::move(callbacks.onSetupComplete);
        wizard.onSetupDismissed = std::move(callbacks.onSetupDismissed);
        wizard.showWizard();
    };
    // File transcription uses the dictation's language (the delegate is made below).
    std::function<std::optional<std::string>()> dictationLanguage;
    TranscribeFileWindowController transcribeFile({mainQueue, whisper, postprocessing.service(), preferences,
                                                   pasteboard, [&dictationLanguage] { return dictationLanguage(); }});
    windows.transcribeFile = [&transcribeFile] { transcribeFile.showWindow(); };
    windows.settings = [&settings](int tab) { settings.showSettings(tab); };

    AppDelegate app(AppServices{dispatcher, center, preferences, keys, authorization, workspace, pasteboard, sounds,
                                captureAdapter, speechAdapter, postprocessing, cancelPhrases, delivery, overlay,
                                alerts},
                    AppShellServices{captureAdapter, tray, windows, speechAdapter, cloudSync, updater, shortcuts,
                                     backends.keys});
    dictationLanguage = [&app] { return app.dictation().selectedLanguageCode(); };
    ControlService control({[&keys] { return keys.startDictation(); }, [&keys] { return keys.stopDictation(); },
                            [&keys] { return keys.toggleDictation(); }, [&keys] { return keys.cancelDictation(); },
                            [&app] { return std::string(name(app.dictation().appState())); },
                            [&settings] { settings.showSettings(0); }});
    if (!control.exportOn(QDBusConnection::sessionBus())) logLine("the control interface could not be offered");
    EscapeKeyFilter escapeFilter([&app](std::uint16_t keyCode) { return app.dictation().handleLocalKeyDown(keyCode); });
    application.installEventFilter(&escapeFilter);
    QSocketNotifier quitNotifier(quitSignals.fd(), QSocketNotifier::Read);
    QObject::connect(&quitNotifier, &QSocketNotifier::activated, [&quitSignals, &app] {
        for (int code : quitSignals.take()) {
            if (code == displayLostCode) endForLostDisplay("the connection to the X server was lost");
            logLine("received ", dispatch::QuitSignals::name(code), " — quitting");
            noteUnfinishedDictation(app.dictation(), "quit by a signal");
            QApplication::quit();
        }
    });
    armDisplayLossGuard(
        [&app, &store](const std::string&) {
            noteUnfinishedDictation(app.dictation(), "the display and its clipboard are gone");
            store.synchronize();
        },
        0);
    QTimer::singleShot(0, [&app, &speechModels] {
        app.applicationDidFinishLaunching();
        speechModels.start();
    });
    int status = QApplication::exec();
    disarmDisplayLossGuard();
    // Background work ends before the services it uses go.
    dispatcher.stop();
    keys.stop();
    store.synchronize();
    return status;
}
