#pragma once
// The state of the settings window and everything its controls do, without
// Qt: every value mirrors a preference (read when the model is made and
// again whenever the store changes: from outside, as wordlarkctl does, or
// when the sync service has applied remote changes) and every
// change a control makes is written at once. The window draws the
// Observable properties and calls the operations below; the texts, choices
// and ranges the window shows are listed in `settingsui` in the order the
// window shows them.
//
// Threading: main queue only. Notifications are observed on the main queue.

#include "common/Texts.h"
#include "common/Observable.h"
#include "common/Uuid.h"
#include "dispatch/Lifetime.h"
#include "dispatch/NotificationCenter.h"
#include "dispatch/Queue.h"
#include "hotkey/KeySource.h"
#include "platform/LoginItem.h"
#include "platform/ShortcutRegistry.h"
#include "platform/Updater.h"
#include "platform/Workspace.h"
#include "preferences/ICloudSyncService.h"
#include "preferences/Preferences.h"
#include "speech/ModelChoiceService.h"
#include "text/PostprocessingRule.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wordlark {

// What the window shows, in the window's order. Development-language texts;
// the views pass every one through localizedText().
namespace settingsui {

inline constexpr std::string_view windowTitle = QT_TRANSLATE_NOOP("Wordlark", "Wordlark Settings");
inline constexpr int initialWidth = 500;
inline constexpr int initialHeight = 460;
inline constexpr int contentWidth = 560;
// The smallest the user can make the resizable window.
inline constexpr int minimumWidth = 480;
inline constexpr int minimumHeight = 360;

enum Tab : int { general = 0, appearance = 1, postprocessing = 2 };
inline constexpr std::string_view tabTitles[] = {QT_TRANSLATE_NOOP("Wordlark", "General"),
                                                 QT_TRANSLATE_NOOP("Wordlark", "Appearance"),
                                                 QT_TRANSLATE_NOOP("Wordlark", "Postprocessing")};

struct Choice {
    std::string_view label;
    // What the control's model holds: for an enum-valued preference the
    // value's stored text (rawValue), for the speech model its id.
    std::string_view value;
};
struct ChoiceGroup {
    std::string_view title;
    std::vector<Choice> choices;
};

// General tab, section "Hotkey".
inline constexpr std::string_view hotkeySection = QT_TRANSLATE_NOOP("Wordlark", "Hotkey");
inline constexpr std::string_view hotkeyTitle = QT_TRANSLATE_NOOP("Wordlark", "Hotkey");
inline constexpr std::string_view hotkeyHelp =
    QT_TRANSLATE_NOOP("Wordlark", "Hold this key down to talk, then release to transcribe");
// Left side, right side, the function keys, other.
const std::vector<ChoiceGroup>& hotkeyChoices();
inline constexpr std::string_view gracePeriodTitle = QT_TRANSLATE_NOOP("Wordlark", "Grace period");
inline constexpr std::string_view gracePeriodHelp =
    QT_TRANSLATE_NOOP("Wordlark", "Waits before listening to prevent accidental activation");
inline constexpr double gracePeriodMinimum = 0;
inline constexpr double gracePeriodMaximum = 1000;
inline constexpr double gracePeriodStep = 100;
inline constexpr std::string_view doubleTapTitle = QT_TRANSLATE_NOOP("Wordlark", "Double-tap to latch");
inline constexpr std::string_view doubleTapHelp =
    QT_TRANSLATE_NOOP("Wordlark",
                      "Press the hotkey twice within one second to keep recording after you release the key. Press the "
                      "hotkey again to stop, or Esc to cancel.");
inline constexpr std::string_view globeKeyFooter = QT_TRANSLATE_NOOP(
    "Wordlark", "You may need to set “Press Globe key to” → “Do Nothing” in System Settings → Keyboard.");
inline constexpr std::string_view functionKeyFooter = QT_TRANSLATE_NOOP(
    "Wordlark",
    "Some function keys may conflict with system shortcuts. You may need to enable “Use F1, F2, etc. as "
    "standard function keys” in System Settings → Keyboard.");

// General tab, section "Output".
inline constexpr std::string_view outputSection = QT_TRANSLATE_NOOP("Wordlark", "Output");
inline constexpr std::string_view outputModeTitle = QT_TRANSLATE_NOOP("Wordlark", "Output mode");
inline constexpr std::string_view outputModeHelp =
    QT_TRANSLATE_NOOP("Wordlark", "What to do with the transcribed text");
const std::vector<Choice>& outputModeChoices();
inline constexpr std::string_view smartInsertionTitle = QT_TRANSLATE_NOOP("Wordlark", "Smart insertion");
inline constexpr std::string_view smartInsertionHelp = QT_TRANSLATE_NOOP(
    "Wordlark",
    "Adjusts capitalization and spacing to fit the text around your cursor. May not work in some apps, "
    "like terminals and code editors.");
inline constexpr std::string_view transcribeFileShortcutTitle =
    QT_TRANSLATE_NOOP("Wordlark", "Transcribe file shortcut");
inline constexpr std::string_view transcribeFileShortcutHelp =
    QT_TRANSLATE_NOOP("Wordlark", "Opens the Transcribe Audio/Video File dialog from anywhere");
inline constexpr std::string_view transcribeFileShortcutName = "showTranscribeFile";
// Shown in place of the recorder where no shortcut could ever fire.
inline constexpr std::string_view transcribeFileShortcutUnavailable = QT_TRANSLATE_NOOP(
    "Wordlark",
    "This Wayland desktop doesn’t let Wordlark watch the keyboard, so a shortcut recorded here could never "
    "fire. Open the window from the tray menu, or join the “input” group (see the help page) and restart "
    "Wordlark.");

// General tab, section "Speech model".
inline constexpr std::string_view speechModelSection = QT_TRANSLATE_NOOP("Wordlark", "Speech model");
inline constexpr std::string_view speechModelTitle = QT_TRANSLATE_NOOP("Wordlark", "Speech model");
inline constexpr std::string_view speechModelHelp = QT_TRANSLATE_NOOP(
    "Wordlark", "Larger models are more accurate but slower. A model not on this computer is downloaded first.");
// The catalogue's models, the default first.
const std::vector<Choice>& speechModelChoices();

// General tab, untitled section.
inline constexpr std::string_view copyLastTranscriptionTitle =
    QT_TRANSLATE_NOOP("Wordlark", "Show “Copy Last Transcription” in menu");
inline constexpr std::string_view soundsTitle = QT_TRANSLATE_NOOP("Wordlark", "Enable sounds");
inline constexpr std::string_view launchAtLoginTitle = QT_TRANSLATE_NOOP("Wordlark", "Automatically start at login");

// General tab, section "Sync".
inline constexpr std::string_view syncSection = QT_TRANSLATE_NOOP("Wordlark", "Sync");
inline constexpr std::string_view syncTitle = QT_TRANSLATE_NOOP("Wordlark", "Sync settings via iCloud");
inline constexpr std::string_view syncHelp =
    QT_TRANSLATE_NOOP("Wordlark", "Keeps your preferences in sync across devices signed into the same Apple ID.");
// The folder the sync goes through (this platform has no account-wide store).
inline constexpr std::string_view syncFolderTitle = QT_TRANSLATE_NOOP("Wordlark", "Synced folder");
inline constexpr std::string_view syncFolderNone = QT_TRANSLATE_NOOP("Wordlark", "None");
inline constexpr std::string_view syncFolderChoose = QT_TRANSLATE_NOOP("Wordlark", "Choose…");
inline constexpr std::string_view syncUnavailableTitle = QT_TRANSLATE_NOOP("Wordlark", "iCloud isn’t available");
inline constexpr std::string_view syncUnavailableMessage = QT_TRANSLATE_NOOP(
    "Wordlark", "Sign in to iCloud in System Settings to sync your Wordlark preferences across Macs.");
inline constexpr std::string_view ok = QT_TRANSLATE_NOOP("Wordlark", "OK");
inline constexpr std::string_view syncDirectionTitle = QT_TRANSLATE_NOOP("Wordlark", "Sync settings via iCloud");
inline constexpr std::string_view syncDirectionMessage = QT_TRANSLATE_NOOP(
    "Wordlark",
    "Settings already exist in your iCloud account. Use those on this Mac, or push this Mac’s settings to "
    "iCloud and overwrite them?");
inline constexpr std::string_view useCloudSettings = QT_TRANSLATE_NOOP("Wordlark", "Use Settings From iCloud");
inline constexpr std::string_view replaceCloudSettings = QT_TRANSLATE_NOOP("Wordlark", "Replace iCloud With This Mac");
inline constexpr std::string_view cancel = QT_TRANSLATE_NOOP("Wordlark", "Cancel");

// Appearance tab, section "Overlay".
inline constexpr std::string_view overlaySection = QT_TRANSLATE_NOOP("Wordlark", "Overlay");
inline constexpr std::string_view colorSchemeTitle = QT_TRANSLATE_NOOP("Wordlark", "Color scheme");
inline constexpr std::string_view colorSchemeHelp = QT_TRANSLATE_NOOP("Wordlark", "Applies to the recording overlay");
const std::vector<Choice>& colorSchemeChoices();
inline constexpr std::string_view themeTitle = QT_TRANSLATE_NOOP("Wordlark", "Theme");
inline constexpr std::string_view themeHelp =
    QT_TRANSLATE_NOOP("Wordlark", "Used for the recording indicator and waveform");
inline constexpr int swatchesPerRow = 10;
inline constexpr double swatchDiameter = 22;
inline constexpr double selectionRingDiameter = 30;
inline constexpr double selectionRingWidth = 2;

// Appearance tab, untitled section.
inline constexpr std::string_view positionTitle = QT_TRANSLATE_NOOP("Wordlark", "Position");
inline constexpr std::string_view positionHelp =
    QT_TRANSLATE_NOOP("Wordlark", "Where the recording indicator appears on screen");
const std::vector<Choice>& positionChoices();
inline constexpr std::string_view listeningLabelTitle = QT_TRANSLATE_NOOP("Wordlark", "Listening label");
inline constexpr std::string_view listeningLabelHelp =
    QT_TRANSLATE_NOOP("Wordlark", "Shown in the recording indicator while listening");
inline constexpr std::string_view resetToDefaultTooltip = QT_TRANSLATE_NOOP("Wordlark", "Reset to default");
inline constexpr int listeningLabelMinimumWidth = 180;

// Postprocessing tab.
inline constexpr std::string_view filterAnnotationsTitle =
    QT_TRANSLATE_NOOP("Wordlark", "Filter non-speech annotations");
inline constexpr std::string_view filterAnnotationsHelp = QT_TRANSLATE_NOOP(
    "Wordlark", "Removes non-speech annotations such as [music], (laughter), and *coughing* from transcriptions.");
inline constexpr std::string_view cancelWordTitle =
    QT_TRANSLATE_NOOP("Wordlark", "Cancel transcription with a keyword");
inline constexpr std::string_view cancelWordHelp =
    QT_TRANSLATE_NOOP("Wordlark", "Say one of these phrases at the end of recording to discard it.");
inline constexpr int cancelPhrasesEditorHeight = 56;
inline constexpr std::string_view cancelPhrasesHint = QT_TRANSLATE_NOOP("Wordlark", "Separate phrases with commas.");
inline constexpr std::string_view resetToDefaults = QT_TRANSLATE_NOOP("Wordlark", "Reset to Defaults");
inline constexpr std::string_view reset = QT_TRANSLATE_NOOP("Wordlark", "Reset");
inline constexpr std::string_view cancelPhrasesResetMessage = QT_TRANSLATE_NOOP(
    "Wordlark", "Are you sure you want to reset cancel phrases to their defaults? This cannot be undone.");
inline constexpr std::string_view vocabularyTitle = QT_TRANSLATE_NOOP("Wordlark", "Vocabulary");
inline constexpr std::string_view vocabularyHelp =
    QT_TRANSLATE_NOOP("Wordlark", "Names and terms you dictate often. Transcription favors these spellings.");
inline constexpr std::string_view vocabularyPlaceholder = QT_TRANSLATE_NOOP("Wordlark", "Add a word or phrase");
inline constexpr std::string_view addVocabularyWord = QT_TRANSLATE_NOOP("Wordlark", "Add");
inline constexpr std::string_view removeVocabularyWord = QT_TRANSLATE_NOOP("Wordlark", "Remove");
inline constexpr int vocabularyListHeight = 96;
inline constexpr std::string_view replacePhrasesTitle = QT_TRANSLATE_NOOP("Wordlark", "Replace spoken phrases");
inline constexpr std::string_view replacePhrasesHelp = QT_TRANSLATE_NOOP(
    "Wordlark",
    "Replaces phrases like “new line” and “question mark” with symbols, text, or other phrases. (Use \\n "
    "for new line and \\t for tab.)");
inline constexpr int ruleListHeight = 240;
inline constexpr int ruleRowSpacing = 4;
inline constexpr std::string_view ruleArrow = "→";
inline constexpr std::string_view addRule = QT_TRANSLATE_NOOP("Wordlark", "Add Rule");
inline constexpr std::string_view rulesResetMessage = QT_TRANSLATE_NOOP(
    "Wordlark", "Are you sure you want to reset all postprocessing rules to their defaults? This cannot be undone.");

}  // namespace settingsui

// The answers of the prompt shown when sync is switched on and the synced
// store already holds settings.
enum class SyncDirectionChoice { useCloudSettings, replaceCloudSettings, cancel };

class SettingsViewModel {
public:
    struct Services {
        dispatch::Queue& mainQueue;
        NotificationCenter& center;
        DefaultsStore& store;
        iCloudSyncService& sync;
        LoginItem& loginItem;
        Updater& updater;
        ShortcutRegistry& shortcuts;
        // Where the push-to-talk key comes from in this session.
        KeySource keySource = KeySource::x11;
        // Opens the help page's sections; null: the help stays shut.
        Workspace* workspace = nullptr;
    };

    SettingsViewModel(Services services, int selectedTab);
    ~SettingsViewModel();
    SettingsViewModel(const SettingsViewModel&) = delete;
    SettingsViewModel& operator=(const SettingsViewModel&) = delete;

    // Mirrors of the preferences (raw values where the store keeps text).
    Observable<std::string> listeningLabel;
    Observable<std::string> overlayPosition;
    Observable<std::string> outputMode;
    Observable<bool> smartInsertion;
    Observable<std::string> overlayColorScheme;  // the theme preference
    Observable<std::string> accentColorID;
    Observable<bool> launchAtLogin;
    Observable<std::string> hotkeyOption;
    Observable<double> hotkeyGracePeriod;  // milliseconds
    Observable<bool> doubleTapLatchEnabled;
    Observable<bool> soundsEnabled;
    Observable<bool> copyLastTranscriptionMenuEnabled;
    Observable<bool> cancelWordEnabled;
    Observable<std::string> cancelPhrasesText;
    Observable<bool> showCancelPhrasesResetConfirmation;
    Observable<bool> postprocessingEnabled;
    Observable<bool> filterWhisperAnnotations;
    // Words and phrases the transcription is steered towards, in list order.
    Observable<std::vector<std::string>> vocabulary;
    Observable<PostprocessingRules> postprocessingRules;
    // Set when a rule was added: the list scrolls to it and focuses its
    // phrase field, then calls didScrollToRule().
    Observable<std::optional<Uuid>> scrollToRuleID;
    Observable<std::optional<Uuid>> focusedRuleID;
    Observable<int> selectedTab;
    Observable<bool> showResetConfirmation;  // rules reset
    Observable<bool> iCloudSyncEnabled;
    Observable<bool> showICloudUnavailableAlert;
    Observable<bool> showICloudDirectionPrompt;
    // The folder settings are synced through; empty when none is set.
    Observable<std::string> syncFolderPath;
    // Portable key-sequence text ("Ctrl+Alt+T"); empty when none.
    Observable<std::string> transcribeFileShortcut;
    // The speech model choice, mirrored from the attached ModelChoiceService:
    // the model shown as chosen, whether a download or load runs, the
    // download's progress (0 to 1) and one line of status or error text.
    Observable<std::string> speechModel;
    Observable<bool> speechModelSwitching;
    Observable<bool> speechModelDownloading;
    Observable<double> speechModelProgress;
    Observable<std::string> speechModelStatus;

    // Called after the synced folder changed, with the new folder (nullopt:
    // none), so that the synced store can follow it. Sync is switched off
    // before the folder changes.
    std::function<void(const std::optional<std::string>&)> onSyncFolderChanged;

    // Derived texts.
    // The "Hotkey" section footer for the chosen key, if any.
    std::optional<std::string> hotkeyFooter() const;
    // "300 ms".
    std::string gracePeriodText() const;
    bool canResetListeningLabel() const;
    // The "Key source" row near the push-to-talk key: which source hears
    // the key in this session and how to set it up.
    KeySourceTexts keySource() const { return keySourceTexts(services_.keySource); }
    // Why the transcribe-file shortcut cannot be recorded in this session
    // (the recorder is disabled and shows it); nullopt when it can. A
    // shortcut stored earlier is kept all the same.
    std::optional<std::string> transcribeFileShortcutUnavailableReason() const;
    // Every operation that edits a rule is ignored while this is false.
    bool canEditRules() const { return postprocessingEnabled.get(); }

    // General tab.
    void setHotkeyOption(const std::string& rawValue);
    void setHotkeyGracePeriod(double milliseconds);  // snapped to the slider's steps
    void setDoubleTapLatchEnabled(bool on);
    void setOutputMode(const std::string& rawValue);
    void setSmartInsertion(bool on);
    // Opens the help page at "Key bindings on Wayland".
    void showKeyBindingHelp();
    // Ignored while the shortcut cannot be recorded (see above).
    void setTranscribeFileShortcut(const std::string& keys);
    void setCopyLastTranscriptionMenuEnabled(bool on);
    void setSoundsEnabled(bool on);
    // Registers or removes the login item; a failure puts the switch back.
    void setLaunchAtLogin(bool on);
    // Runs the switching steps: off; on without an available synced store
    // (alert, back to off); on with an empty store (push); on with settings
    // in the store (the direction prompt, answered by chooseSyncDirection).
    void setICloudSyncEnabled(bool on);
    void dismissICloudUnavailableAlert();
    void chooseSyncDirection(SyncDirectionChoice choice);
    void setSyncFolder(const std::string& path);  // empty: none
    // Offers the speech model choice of `models` (which outlives this model).
    void attachSpeechModels(ModelChoiceService& models);
    bool offersSpeechModels() const { return speechModels_ != nullptr; }
    // Switches to the model with this id (see ModelChoiceService::chooseModel).
    void setSpeechModel(const std::string& id);

    // Appearance tab.
    void setOverlayColorScheme(const std::string& rawValue);
    void setAccentColorID(const std::string& identifier);
    void setOverlayPosition(const std::string& rawValue);
    void setListeningLabel(const std::string& label);
    void resetListeningLabel();

    // Postprocessing tab.
    void setFilterWhisperAnnotations(bool on);
    void setCancelWordEnabled(bool on);
    void setCancelPhrasesText(const std::string& text);  // saves the parsed phrases
    void requestCancelPhrasesReset();
    void answerCancelPhrasesReset(bool reset);
    // Adds a word or phrase, trimmed, at the end of the list; an empty one or
    // one the list holds already changes nothing. Returns whether it was added.
    bool addVocabularyWord(const std::string& word);
    // Removes the first entry equal to `word`; one the list lacks changes nothing.
    void removeVocabularyWord(const std::string& word);
    void setPostprocessingEnabled(bool on);
    void setRuleEnabled(const Uuid& id, bool enabled);
    void setRulePhrase(const Uuid& id, const std::string& phrase);
    void setRuleReplacement(const Uuid& id, const std::string& replacement);
    void deleteRule(const Uuid& id);
    // Return in a row's field: a new empty rule right after that row.
    void insertRuleAfter(const Uuid& id);
    void addRule();
    void requestRulesReset();
    void answerRulesReset(bool reset);
    // The list has scrolled to scrollToRuleID: focus moves to its phrase.
    void didScrollToRule();
    void setFocusedRule(std::optional<Uuid> id);

    // Reads every stored value again.
    void reloadFromStore();

private:
    void turnSyncOff();
    void enableSync();
    template <typename Edit>
    void editRule(const Uuid& id, Edit edit);
    void saveAndPublishRules(PostprocessingRules rules);
    void insertNewRule(std::size_t position);

    Services services_;
    Preferences preferences_;
    NotificationCenter::TokenPtr openTabObserver_;
    NotificationCenter::TokenPtr remoteChangesObserver_;
    NotificationCenter::TokenPtr defaultsObserver_;
    bool reloadQueued_ = false;
    ModelChoiceService* speechModels_ = nullptr;
    std::vector<Observable<std::string>::Subscription> modelTexts_;
    std::vector<Observable<bool>::Subscription> modelFlags_;
    Observable<double>::Subscription modelProgress_;
    dispatch::Lifetime lifetime_;
};

}  // namespace wordlark
