/*
 * Drives the wizard from the steps page through the preparing page to the complete page, and
 * derives what each shows from the current state. The controller sets the callbacks after
 * construction; appear() then starts the permission polling and disappear() stops it. Moving to
 * the preparing page asks the application to load the model, and the modelLoaded notification
 * moves on to the complete page. Assigning page or preparingError sets off pageChanged() or
 * updateTipRotation() through the subscriptions, so an assignment can run callbacks before the
 * next statement. Row states, messages and button texts are computed on demand from the poller,
 * the download service and the model flags.
 */
#include "onboarding/SetupWizardViewModel.h"

#include "common/Log.h"
#include "common/Texts.h"
#include "onboarding/SetupWizardTexts.h"
#include "presentation/MicrophoneTexts.h"

#include <random>

namespace wordlark {

// Kept in the source language; currentTip() translates on display. The list must hold tipCount
// entries: more do not compile, and fewer leave empty tips at the end.
const std::array<std::string_view, SetupWizardViewModel::tipCount> SetupWizardViewModel::preparingTips{
    QT_TRANSLATE_NOOP("Wordlark", "The closer to the mic you are, the better."),
    QT_TRANSLATE_NOOP("Wordlark", "Background noise can affect output quality."),
    QT_TRANSLATE_NOOP("Wordlark", "Speak naturally. There’s no need to slow down."),
    QT_TRANSLATE_NOOP("Wordlark", "Pause briefly before releasing the hotkey."),
    QT_TRANSLATE_NOOP("Wordlark", "Short pauses help produce natural punctuation."),
    QT_TRANSLATE_NOOP("Wordlark", "A quality microphone makes a real difference."),
    QT_TRANSLATE_NOOP("Wordlark", "Avoid typing or rustling while you dictate."),
    QT_TRANSLATE_NOOP("Wordlark", "Turn off fans or music for cleaner audio."),
    QT_TRANSLATE_NOOP("Wordlark", "Don’t let your volume trail off at the end."),
    QT_TRANSLATE_NOOP("Wordlark", "Keep a consistent distance from the mic."),
    QT_TRANSLATE_NOOP("Wordlark", "Pause instead of saying ‘um’ or ‘uh’."),
    QT_TRANSLATE_NOOP("Wordlark", "Headphones with a mic cut out most room noise."),
};

namespace {
int uniformTipIndex() {
    std::random_device device;
    // Both bounds are inclusive, hence the minus one.
    std::uniform_int_distribution<int> pick(0, SetupWizardViewModel::tipCount - 1);
    return pick(device);
}
}  // namespace

// The services are taken by value, so moving the downloader out empties only this constructor's
// copy.
SetupWizardViewModel::SetupWizardViewModel(SetupWizardServices services)
    : dispatcher_(services.dispatcher),
      notifications_(services.notifications),
      preferences_(services.preferences),
      loginItem_(services.loginItem),
      permissions_(services.permissions),
      keySource_(services.keySource),
      modelLocation_(services.modelLocation),
      downloadService_(std::make_unique<ModelDownloadService>(services.dispatcher, services.modelLocation,
                                                              std::move(services.downloader))),
      poller_(services.dispatcher, services.permissions, services.notifications) {
    launchAtLogin = loginItem_.isEnabled();
    const int first = services.randomTipIndex ? services.randomTipIndex() : uniformTipIndex();
    // Brings any supplied number into range. The second modulo handles negatives, whose remainder
    // is negative in C++: with 12 tips, 13 gives 1, and -1 gives -1 + 12 = 11.
    currentTipIndex = ((first % tipCount) + tipCount) % tipCount;

    // A download that ends may have put the model on disk.
    subscriptions_.push_back(downloadService_->isDownloading.subscribe(lifetime_.guard([this](bool downloading) {
        if (!downloading) refreshModelPresence();
    })));
    pageSubscription_ = page.subscribe(lifetime_.guard([this](WizardPage p) { pageChanged(p); }));
    errorSubscription_ =
        preparingError.subscribe(lifetime_.guard([this](const std::optional<std::string>&) { updateTipRotation(); }));

    auto* main = &dispatcher_.mainQueue();
    loadedToken_ = notifications_.addObserver(notifications::modelLoaded, main,
                                              lifetime_.guard([this](const Notification&) {
                                                  // Remembered whatever the page is. If the model
                                                  // loads while the user is still on the steps page,
                                                  // this flag is what later lets pageChanged() move
                                                  // straight on from the preparing page.
                                                  isModelLoaded = true;
                                                  preparingError = std::nullopt;
                                                  if (page() == WizardPage::preparing) page = WizardPage::complete;
                                              }));
    failedToken_ = notifications_.addObserver(
        notifications::modelLoadFailed, main, lifetime_.guard([this](const Notification& n) {
            // A string error is shown as it came, without localizedText(); a missing or
            // differently typed entry falls back to the general text. Setting preparingError also
            // stops the tips.
            auto entry = n.userInfo.find("error");
            if (entry != n.userInfo.end() && entry->second.isString()) {
                preparingError = *entry->second.asString();
            } else {
                preparingError = localizedText(wizardTexts::modelLoadFailed);
            }
        }));
}

SetupWizardViewModel::~SetupWizardViewModel() {
    // A window or a queued task can keep this model past the centre at
    // shutdown; removal through the token alone is safe then.
    NotificationCenter::removeObserver(loadedToken_);
    NotificationCenter::removeObserver(failedToken_);
    if (tipTimer_) tipTimer_->cancel();
    if (focusWork_) focusWork_->cancel();
    poller_.stopPolling();
}

void SetupWizardViewModel::appear() {
    poller_.startPolling();
    // Taken before the refresh so that a model on disk is reported once. If the flag goes from
    // false to true, refreshModelPresence() reports it; if it was true and stays true, the check
    // below does; if the model is gone, neither does.
    const bool wasPresent = isModelPresent();
    refreshModelPresence();
    // The first evaluation reports a model already on disk, once.
    if (wasPresent && isModelPresent() && onModelDownloaded) onModelDownloaded();
}

// The tip timer is reset as well as cancelled, because updateTipRotation() takes a non-null
// tipTimer_ to mean that tips are rotating.
void SetupWizardViewModel::disappear() {
    poller_.stopPolling();
    if (tipTimer_) tipTimer_->cancel();
    tipTimer_.reset();
    if (focusWork_) focusWork_->cancel();
    focusWork_.reset();
}

void SetupWizardViewModel::refreshModelPresence() {
    const bool present = modelLocation_.isModelDownloaded();
    // Compared before the flag is overwritten, so a repeated refresh with the model still on disk
    // reports nothing. A model that vanishes and returns is reported again.
    const bool turnedTrue = present && !isModelPresent();
    isModelPresent = present;
    if (turnedTrue && onModelDownloaded) onModelDownloaded();
}

void SetupWizardViewModel::continueToPreparing() {
    // The page check makes a second press harmless: it cannot send the wizard back from a later
    // page or ask for the model twice.
    if (!canContinue() || page() != WizardPage::steps) return;
    page = WizardPage::preparing;
}

void SetupWizardViewModel::download() { downloadService_->downloadModel(); }

void SetupWizardViewModel::retryModelLoad() {
    // Cleared before the callback, so that a failure reported from within it is not wiped out.
    // Clearing it also restarts the tips.
    preparingError = std::nullopt;
    if (onModelRetry) onModelRetry();
}

void SetupWizardViewModel::setLaunchAtLogin(bool on) {
    // Shows the wanted position before the attempt: switching on with a failing registration goes
    // to true, then back to false.
    launchAtLogin = on;
    // A failure shows no alert: the switch springs back, and the log says why.
    if (auto changed = loginItem_.setEnabled(on); !changed) {
        logLine(concat("Failed to ", on ? "register" : "unregister", " login item: ", changed.error().message));
        launchAtLogin = !launchAtLogin();
    }
}

void SetupWizardViewModel::done() {
    if (onComplete) onComplete();
}

void SetupWizardViewModel::pageChanged(WizardPage newPage) {
    // Comes before the callbacks below, which may themselves change the page.
    updateTipRotation();
    if (newPage == WizardPage::preparing) {
        if (onAppReady) onAppReady();
        // Reads page() again instead of newPage, because onAppReady may already have led to the
        // complete page; assigning it twice could schedule the focus task twice.
        if (isModelLoaded() && page() == WizardPage::preparing) page = WizardPage::complete;
    } else if (newPage == WizardPage::complete) {
        // Focus the try-it field shortly after the page shows, so that a
        // dictation delivered by paste lands in it.
        focusWork_ = dispatcher_.mainQueue().asyncAfter(tryItFocusDelay,
                                                        lifetime_.guard([this] { tryItFocused = true; }));
    }
}

void SetupWizardViewModel::updateTipRotation() {
    // The tip row is on screen only on the preparing page without an error.
    const bool shown = page() == WizardPage::preparing && !preparingError().has_value();
    // Runs on page and error changes alike, so a timer that is already running is left alone and
    // the current tip keeps its full time.
    if (shown && !tipTimer_) {
        tipTimer_ = dispatch::Timer::start(dispatcher_.mainQueue(), tipInterval, lifetime_.guard([this] {
            // Wraps from the last tip to the first: with 12 tips, 11 is followed by 0.
            currentTipIndex = (currentTipIndex() + 1) % tipCount;
        }));
    } else if (!shown && tipTimer_) {
        tipTimer_->cancel();
        tipTimer_.reset();
    }
}

// Builds the look of one row; number runs from 1 to 4, and the default case serves step 4.
StepRowState SetupWizardViewModel::step(int number) const {
    const bool model = isModelPresent();
    bool isDone = false;
    switch (number) {
        case 1: isDone = model; break;
        // Ticked only once a microphone is there to record from.
        case 2: isDone = poller_.isMicrophoneGranted() && poller_.isMicrophoneFound(); break;
        case 3: isDone = poller_.isInputMonitoringGranted(); break;
        default: isDone = poller_.isAccessibilityDone(); break;
    }
    StepStatus status = isDone ? StepStatus::done : StepStatus::waiting;
    // Step 1 is active until the model is on disk, while the others wait for it. With the model
    // present, every unfinished step is active, so steps 2 to 4 can be done in any order.
    if (!isDone && (number == 1 || model)) status = StepStatus::active;

    double opacity = status == StepStatus::waiting ? 0.5 : 1.0;
    if (number == 1) opacity = 1.0;
    // Step 4 is dimmed by the missing model alone, even when done: without a model, a finished
    // step 4 has opacity 0.5 but a finished step 3 has 1.0.
    if (number == 4) opacity = model ? 1.0 : 0.5;
    return {status, opacity, status == StepStatus::active};
}

DownloadControl SetupWizardViewModel::downloadControl() const {
    // The order ranks the cases: a running download hides an error still stored, and an error is
    // shown even if the model is on disk.
    if (downloadService_->isDownloading()) return DownloadControl::progressBar;
    if (downloadService_->error().has_value()) return DownloadControl::errorWithRetry;
    if (isModelPresent()) return DownloadControl::nothing;
    return DownloadControl::downloadButton;
}

CompleteContent SetupWizardViewModel::completeContent() const {
    // Must come first: an unreachable server also leaves the microphone flag false after a poll,
    // so the next check would ask for a grant that is not the problem. Likewise, found is false
    // without access, so granted is tested before found.
    if (poller_.isSoundServerUnreachable()) return CompleteContent::soundServerUnreachable;
    if (!poller_.isMicrophoneGranted()) return CompleteContent::needsMicrophone;
    if (!poller_.isMicrophoneFound()) return CompleteContent::noMicrophone;
    if (!poller_.isInputMonitoringGranted()) return CompleteContent::needsInputMonitoring;
    return CompleteContent::instructions;
}

std::string SetupWizardViewModel::currentTip() const {
    // Relies on the index staying within 0 to tipCount - 1, which the constructor and the tip
    // timer ensure.
    return localizedText(preparingTips[static_cast<std::size_t>(currentTipIndex())]);
}

HotkeyOption SetupWizardViewModel::hotkeyOption() const { return preferences_.hotkeyOption(); }

std::string SetupWizardViewModel::microphoneStepDescription() const {
    if (poller_.isSoundServerUnreachable()) return localizedText(microphoneTexts::stepSoundServerUnreachable);
    if (poller_.isMicrophoneGranted() && !poller_.isMicrophoneFound()) {
        return localizedText(microphoneTexts::stepNoMicrophone);
    }
    return localizedText(wizardTexts::microphoneDescription);
}

std::string SetupWizardViewModel::microphoneStepButton() const {
    // True when another look, not a grant, is what can help.
    const bool lookAgain = poller_.isSoundServerUnreachable() || poller_.isMicrophoneGranted();
    return localizedText(lookAgain ? wizardTexts::checkAgainButton : wizardTexts::enableButton);
}

std::string SetupWizardViewModel::completeMessage() const {
    switch (completeContent()) {
    case CompleteContent::soundServerUnreachable: return localizedText(microphoneTexts::completeSoundServerUnreachable);
    case CompleteContent::noMicrophone: return localizedText(microphoneTexts::completeNoMicrophone);
    case CompleteContent::needsMicrophone: return localizedText(wizardTexts::needsMicrophone);
    case CompleteContent::needsInputMonitoring: return localizedText(wizardTexts::needsInputMonitoring);
    // Gives an empty string, since instructions() supplies the text for this case.
    case CompleteContent::instructions: break;
    }
    return {};
}

std::string SetupWizardViewModel::keyStepTitle() const {
    return localizedText(keySource_ == KeySource::controlInterface ? wizardTexts::keyBindingTitle
                                                                   : wizardTexts::inputMonitoringTitle);
}

std::string SetupWizardViewModel::keyStepDescription() const {
    switch (keySource_) {
    // x11 takes the general description after the switch.
    case KeySource::x11: break;
    case KeySource::evdev: return localizedText(wizardTexts::inputMonitoringEvdevDescription);
    case KeySource::controlInterface: return localizedText(wizardTexts::keyBindingDescription);
    }
    return localizedText(wizardTexts::inputMonitoringDescription);
}

void SetupWizardViewModel::showKeyBindingHelp() { permissions_.openKeyBindingHelp(); }

// The third line follows step 4, which counts as done through a successful probe or the user's own
// confirmation: release the key if done, paste by hand if not. The first line names the hotkey
// unless dictation is started by the desktop's binding.
std::array<std::string, 3> SetupWizardViewModel::instructions() const {
    const auto key = displayName(preferences_.hotkeyOption());
    return {
        keySource_ == KeySource::controlInterface
            ? localizedText(wizardTexts::holdKeyBindingInstruction)
            : localizedText(QT_TRANSLATE_NOOP("Wordlark", "**Hold** the %1 key down"), {key}),
        localizedText(wizardTexts::speakInstruction),
        localizedText(step(4).status == StepStatus::done ? wizardTexts::releaseInstruction
                                                         : wizardTexts::pasteInstruction),
    };
}

}  // namespace wordlark
