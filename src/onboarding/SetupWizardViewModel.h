#pragma once
// The state of the setup wizard's window content: which page shows, the
// step rows of the first page, the preparing page's tips and error, and the
// complete page's variant, try-it text and login switch. The Qt pages
// (onboarding/ui) draw it and call its operations; tests drive it on the
// virtual clock.
//
// It owns the model download service and the permission poller while the
// wizard is shown. "On screen" events come from the view: appear() and
// disappear() for the window content; the pages' own on-screen events
// follow from `page` here.
//
// Threading: main queue only. Timers (tip rotation, the delayed focus) run on
// the main queue and do nothing once the view model is gone.

#include "common/Observable.h"
#include "dispatch/Lifetime.h"
#include "dispatch/NotificationCenter.h"
#include "dispatch/Queue.h"
#include "hotkey/KeySource.h"
#include "onboarding/PermissionPoller.h"
#include "platform/LoginItem.h"
#include "preferences/Preferences.h"
#include "speech/ModelDownloadService.h"
#include "speech/ModelLocation.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace wordlark {

enum class WizardPage { steps, preparing, complete };

// What the wizard needs from the application, handed in by whoever builds it.
struct SetupWizardServices {
    dispatch::Dispatcher& dispatcher;
    NotificationCenter& notifications;
    Preferences preferences;
    PermissionsManager& permissions;
    LoginItem& loginItem;
    ModelLocation modelLocation;
    std::shared_ptr<ModelDownloader> downloader;
    // The first tip's index in 0...11; uniformly random when empty.
    std::function<int()> randomTipIndex;
    // Where the push-to-talk key comes from in this session (step 3).
    KeySource keySource = KeySource::x11;
};

enum class StepStatus { done, active, waiting };

struct StepRowState {
    StepStatus status;
    double opacity;    // 1.0, or 0.5 for a dimmed row
    bool showControl;  // the step's button(s) are shown while it is active
};

// The control of step 1 ("Download Speech Model").
enum class DownloadControl { progressBar, errorWithRetry, nothing, downloadButton };

// What the complete page shows between its header and the login switch.
// needsMicrophone: access is missing; soundServerUnreachable: the sound
// server does not answer; noMicrophone: it answers but lists no input.
enum class CompleteContent {
    instructions,
    needsInputMonitoring,
    needsMicrophone,
    soundServerUnreachable,
    noMicrophone,
};

class SetupWizardViewModel {
public:
    static constexpr int tipCount = 12;
    static constexpr double tipInterval = 5.0;
    static constexpr double tryItFocusDelay = 0.15;
    static const std::array<std::string_view, tipCount> preparingTips;

    explicit SetupWizardViewModel(SetupWizardServices services);
    ~SetupWizardViewModel();
    SetupWizardViewModel(const SetupWizardViewModel&) = delete;
    SetupWizardViewModel& operator=(const SetupWizardViewModel&) = delete;

    // Callbacks to the owner of the window (no arguments; main queue).
    std::function<void()> onAppReady;
    std::function<void()> onModelDownloaded;
    std::function<void()> onModelRetry;
    std::function<void()> onComplete;

    // The window content came on screen / left it.
    void appear();
    void disappear();

    // Re-evaluates the model-present query; reports onModelDownloaded when
    // it turned true. Also runs whenever a download ends.
    void refreshModelPresence();

    // Buttons.
    void continueToPreparing();  // "Continue": only with the model on disk
    void download();             // "Download" and "Retry" of step 1
    void retryModelLoad();       // "Retry" on the preparing page
    void setLaunchAtLogin(bool on);
    void done();                 // "Done"

    // Published view state.
    Observable<WizardPage> page{WizardPage::steps};
    Observable<std::optional<std::string>> preparingError;
    Observable<bool> isModelLoaded{false};
    Observable<std::string> tryItText;
    Observable<bool> tryItFocused{false};
    Observable<bool> launchAtLogin{false};
    Observable<int> currentTipIndex{0};
    // The last answer of the model-present query.
    Observable<bool> isModelPresent{false};

    ModelDownloadService& downloadService() { return *downloadService_; }
    PermissionPoller& poller() { return poller_; }

    // Derived state, read by the views whenever a published value changed.
    StepRowState step(int number) const;  // 1...4
    DownloadControl downloadControl() const;
    CompleteContent completeContent() const;
    bool canContinue() const { return isModelPresent(); }
    bool isRotatingTips() const { return tipTimer_ != nullptr; }
    std::string currentTip() const;
    // The three instruction rows' texts, with **bold** marks.
    std::array<std::string, 3> instructions() const;
    // The push-to-talk key the instructions name.
    HotkeyOption hotkeyOption() const;
    // Step 3 (the push-to-talk key) for this session's key source: its
    // title and description, and whether it offers the help page's
    // key-binding section (shown whatever the step's state).
    std::string keyStepTitle() const;
    // Step 2's description: what it is for, or, when the sound server does
    // not answer or lists no microphone, what to check; and its button.
    std::string microphoneStepDescription() const;
    std::string microphoneStepButton() const;
    // The complete page's message for the needs… variants.
    std::string completeMessage() const;
    std::string keyStepDescription() const;
    bool keyStepOffersKeyBindingHelp() const { return keySourceTexts(keySource_).needsKeyBinding; }
    // Opens the help page at "Key bindings on Wayland".
    void showKeyBindingHelp();

private:
    void pageChanged(WizardPage page);
    void updateTipRotation();

    dispatch::Dispatcher& dispatcher_;
    NotificationCenter& notifications_;
    Preferences preferences_;
    LoginItem& loginItem_;
    PermissionsManager& permissions_;
    KeySource keySource_;
    ModelLocation modelLocation_;
    std::unique_ptr<ModelDownloadService> downloadService_;
    PermissionPoller poller_;

    std::shared_ptr<dispatch::Timer> tipTimer_;
    std::shared_ptr<dispatch::WorkItem> focusWork_;
    NotificationCenter::TokenPtr loadedToken_;
    NotificationCenter::TokenPtr failedToken_;
    std::vector<Observable<bool>::Subscription> subscriptions_;
    Observable<WizardPage>::Subscription pageSubscription_;
    Observable<std::optional<std::string>>::Subscription errorSubscription_;

    dispatch::Lifetime lifetime_;  // last: dies first
};

}  // namespace wordlark
