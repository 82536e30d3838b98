#include "settings/SettingsViewModel.h"

#include "common/Log.h"
#include "common/Texts.h"
#include "text/CancelPhrases.h"

#include <algorithm>
#include <cmath>

namespace wordlark {

namespace settingsui {

const std::vector<ChoiceGroup>& hotkeyChoices() {
    static const std::vector<ChoiceGroup> groups = [] {
        auto choice = [](HotkeyOption option) { return Choice{displayName(option), rawValue(option)}; };
        using H = HotkeyOption;
        std::vector<ChoiceGroup> out{
            {QT_TRANSLATE_NOOP("Wordlark", "Left side"),
             {choice(H::leftOption), choice(H::leftCommand), choice(H::leftShift), choice(H::leftControl)}},
            {QT_TRANSLATE_NOOP("Wordlark", "Right side"),
             {choice(H::rightOption), choice(H::rightCommand), choice(H::rightShift), choice(H::rightControl)}},
            {QT_TRANSLATE_NOOP("Wordlark", "Function keys"), {}},
            {QT_TRANSLATE_NOOP("Wordlark", "Other"), {choice(H::fn)}},
        };
        for (auto& entry : allHotkeyOptions()) {
            if (entry.modifierFlag == 0) out[2].choices.push_back(choice(entry.option));
        }
        return out;
    }();
    return groups;
}

namespace {
// An option of an enum-valued preference: its label with the value's stored text.
template <typename E>
Choice option(std::string_view label, E value) {
    return {label, rawValue(value)};
}
}  // namespace

const std::vector<Choice>& outputModeChoices() {
    using M = OutputMode;
    static const std::vector<Choice> choices{
        option(QT_TRANSLATE_NOOP("Wordlark", "Insert text at cursor"), M::insert),
        option(QT_TRANSLATE_NOOP("Wordlark", "Copy text to clipboard"), M::clipboard),
    };
    return choices;
}

const std::vector<Choice>& colorSchemeChoices() {
    using T = ThemePreference;
    static const std::vector<Choice> choices{
        option(QT_TRANSLATE_NOOP("Wordlark", "Light"), T::light),
        option(QT_TRANSLATE_NOOP("Wordlark", "Dark"), T::dark),
        option(QT_TRANSLATE_NOOP("Wordlark", "System"), T::system),
        option(QT_TRANSLATE_NOOP("Wordlark", "Inverse of System"), T::inverseSystem),
    };
    return choices;
}

const std::vector<Choice>& positionChoices() {
    using P = OverlayPosition;
    static const std::vector<Choice> choices{
        option(QT_TRANSLATE_NOOP("Wordlark", "Top Left"), P::topLeft),
        option(QT_TRANSLATE_NOOP("Wordlark", "Top Center"), P::topCenter),
        option(QT_TRANSLATE_NOOP("Wordlark", "Top Right"), P::topRight),
        option(QT_TRANSLATE_NOOP("Wordlark", "Center"), P::center),
        option(QT_TRANSLATE_NOOP("Wordlark", "Bottom Left"), P::bottomLeft),
        option(QT_TRANSLATE_NOOP("Wordlark", "Bottom Center"), P::bottomCenter),
        option(QT_TRANSLATE_NOOP("Wordlark", "Bottom Right"), P::bottomRight),
    };
    return choices;
}

const std::vector<Choice>& speechModelChoices() {
    static const std::vector<Choice> choices = [] {
        std::vector<Choice> out;
        for (const auto& model : kSpeechModels) out.push_back({model.label, model.id});
        return out;
    }();
    return choices;
}

}  // namespace settingsui

SettingsViewModel::SettingsViewModel(Services services, int selectedTab)
    : services_(services), preferences_(services.store) {
    this->selectedTab = selectedTab;
    reloadFromStore();
    launchAtLogin = services_.loginItem.isEnabled();
    transcribeFileShortcut =
        services_.shortcuts.shortcut(std::string(settingsui::transcribeFileShortcutName)).value_or("");

    openTabObserver_ = services_.center.addObserver(
        notifications::openSettingsTab, &services_.mainQueue, lifetime_.guard([this](const Notification& note) {
            auto it = note.userInfo.find("tab");
            if (it == note.userInfo.end()) return;
            if (auto tab = it->second.asInteger()) this->selectedTab = static_cast<int>(*tab);
        }));
    remoteChangesObserver_ = services_.center.addObserver(
        notifications::cloudSyncDidApplyRemoteChanges, &services_.mainQueue,
        lifetime_.guard([this](const Notification&) { reloadFromStore(); }));
    // Changes made from outside (wordlarkctl, an editor, another part of
    // Wordlark) show at once. The window's own writes arrive here too: they
    // read back as the values shown, so nothing moves under the user.
    defaultsObserver_ = services_.center.addObserver(
        notifications::defaultsDidChange, &services_.mainQueue, lifetime_.guard([this](const Notification&) {
            if (reloadQueued_) return;  // one reload for a burst of writes
            reloadQueued_ = true;
            services_.mainQueue.async(lifetime_.guard([this] {
                reloadQueued_ = false;
                reloadFromStore();
            }));
        }));
}

SettingsViewModel::~SettingsViewModel() {
    // A window or a queued task can keep this model past the centre at
    // shutdown; removal through the token alone is safe then.
    NotificationCenter::removeObserver(openTabObserver_);
    NotificationCenter::removeObserver(remoteChangesObserver_);
    NotificationCenter::removeObserver(defaultsObserver_);
}

void SettingsViewModel::reloadFromStore() {
    auto& p = preferences_;
    // A field the user is typing in keeps its text while it means what is
    // stored: a label stored as typed, phrases that parse to the stored list.
    if (p.store().stringForKey(keys::listeningLabel.name) != listeningLabel.get()) {
        listeningLabel = p.listeningLabel();
    }
    overlayPosition = std::string(rawValue(p.overlayPosition()));
    outputMode = std::string(rawValue(p.outputMode()));
    smartInsertion = p.smartInsertion();
    overlayColorScheme = std::string(rawValue(p.theme()));
    accentColorID = p.accentColor();
    hotkeyOption = std::string(rawValue(p.hotkeyOption()));
    hotkeyGracePeriod = p.hotkeyGracePeriodMilliseconds();
    doubleTapLatchEnabled = p.doubleTapLatchEnabled();
    soundsEnabled = p.soundsEnabled();
    copyLastTranscriptionMenuEnabled = p.copyLastTranscriptionMenuEnabled();
    cancelWordEnabled = p.cancelWordEnabled();
    if (auto phrases = loadCancelPhrases(p); parseCancelPhrasesText(cancelPhrasesText.get()) != phrases) {
        cancelPhrasesText = wordlark::cancelPhrasesText(phrases);
    }
    postprocessingEnabled = p.postprocessingEnabled();
    filterWhisperAnnotations = p.filterWhisperAnnotations();
    vocabulary = p.vocabulary();
    postprocessingRules = loadRules(p);
    // While the direction prompt asks, the switch shows the "on" being
    // decided; the store says on only once it is answered.
    if (!showICloudDirectionPrompt.get()) iCloudSyncEnabled = p.iCloudSyncEnabled();
    syncFolderPath = p.syncFolderPath().value_or("");
}

// --- Derived texts ---------------------------------------------------------

std::optional<std::string> SettingsViewModel::hotkeyFooter() const {
    auto option = hotkeyOptionFromRawValue(hotkeyOption.get());
    if (!option) return std::nullopt;
    if (*option == HotkeyOption::fn) return std::string(settingsui::globeKeyFooter);
    if (!isModifier(*option)) return std::string(settingsui::functionKeyFooter);
    return std::nullopt;
}

std::string SettingsViewModel::gracePeriodText() const {
    return localizedText(QT_TRANSLATE_NOOP("Wordlark", "%1 ms"),
                         {std::to_string(std::llround(hotkeyGracePeriod.get()))});
}

std::optional<std::string> SettingsViewModel::transcribeFileShortcutUnavailableReason() const {
    if (services_.shortcuts.canFire()) return std::nullopt;
    return std::string(settingsui::transcribeFileShortcutUnavailable);
}

bool SettingsViewModel::canResetListeningLabel() const { return listeningLabel.get() != kDefaultListeningLabel; }

// --- General tab -------------------------------------------------------------

void SettingsViewModel::setHotkeyOption(const std::string& raw) {
    auto option = hotkeyOptionFromRawValue(raw);
    if (!option) return;
    hotkeyOption = raw;
    preferences_.setHotkeyOption(*option);
}

void SettingsViewModel::setHotkeyGracePeriod(double milliseconds) {
    using namespace settingsui;
    if (!std::isfinite(milliseconds)) return;
    double snapped = std::round(milliseconds / gracePeriodStep) * gracePeriodStep;
    snapped = std::clamp(snapped, gracePeriodMinimum, gracePeriodMaximum);
    hotkeyGracePeriod = snapped;
    preferences_.setHotkeyGracePeriodMilliseconds(snapped);
}

void SettingsViewModel::attachSpeechModels(ModelChoiceService& models) {
    speechModels_ = &models;
    auto mirror = [](auto& from, auto& to) {
        to = from.get();
        return from.subscribe([&to](const auto& value) { to = value; });
    };
    modelTexts_.push_back(mirror(models.chosenModel, speechModel));
    modelTexts_.push_back(mirror(models.status, speechModelStatus));
    modelFlags_.push_back(mirror(models.isSwitching, speechModelSwitching));
    modelFlags_.push_back(mirror(models.isDownloading, speechModelDownloading));
    modelProgress_ = mirror(models.progress, speechModelProgress);
}

void SettingsViewModel::setSpeechModel(const std::string& id) {
    if (!speechModels_) return;
    speechModels_->chooseModel(id);
    // An id the catalogue lacks changes nothing: the choice shows the model
    // that stays.
    speechModel = speechModels_->chosenModel.get();
}

void SettingsViewModel::setDoubleTapLatchEnabled(bool on) {
    doubleTapLatchEnabled = on;
    preferences_.setDoubleTapLatchEnabled(on);
}

void SettingsViewModel::setOutputMode(const std::string& raw) {
    outputMode = raw;
    // Read back as the store reads it: text that names no mode inserts.
    preferences_.setOutputMode(fromRawValue<OutputMode>(raw).value_or(keys::outputMode.unknown));
}

void SettingsViewModel::setSmartInsertion(bool on) {
    smartInsertion = on;
    preferences_.setSmartInsertion(on);
}

void SettingsViewModel::showKeyBindingHelp() {
    if (services_.workspace) services_.workspace->openURL(helpPages::keyBindings);
}

void SettingsViewModel::setTranscribeFileShortcut(const std::string& keys) {
    if (!services_.shortcuts.canFire()) return;
    transcribeFileShortcut = keys;
    services_.shortcuts.setShortcut(std::string(settingsui::transcribeFileShortcutName),
                                    keys.empty() ? std::nullopt : std::optional<std::string>(keys));
}

void SettingsViewModel::setCopyLastTranscriptionMenuEnabled(bool on) {
    copyLastTranscriptionMenuEnabled = on;
    preferences_.setCopyLastTranscriptionMenuEnabled(on);
}

void SettingsViewModel::setSoundsEnabled(bool on) {
    soundsEnabled = on;
    preferences_.setSoundsEnabled(on);
}

void SettingsViewModel::setLaunchAtLogin(bool on) {
    const bool previous = launchAtLogin.get();
    launchAtLogin = on;
    if (auto changed = services_.loginItem.setEnabled(on); !changed) {
        logLine(concat("Failed to ", on ? "register" : "unregister", " login item: ", changed.error().message));
        launchAtLogin = previous;
    }
}

void SettingsViewModel::setICloudSyncEnabled(bool on) {
    iCloudSyncEnabled = on;
    if (!on) {
        turnSyncOff();
        return;
    }
    auto& sync = services_.sync;
    if (!sync.isCloudAvailable()) {
        showICloudUnavailableAlert = true;
        iCloudSyncEnabled = false;
        turnSyncOff();
        return;
    }
    if (!sync.hasCloudData()) {
        enableSync();
        sync.pushAll();
        sync.beginObserving();
        return;
    }
    showICloudDirectionPrompt = true;
}

void SettingsViewModel::turnSyncOff() {
    preferences_.setICloudSyncEnabled(false);
    services_.sync.stopObserving();
}

void SettingsViewModel::enableSync() {
    preferences_.setICloudSyncEnabled(true);
    services_.sync.synchronize();
}

void SettingsViewModel::dismissICloudUnavailableAlert() { showICloudUnavailableAlert = false; }

void SettingsViewModel::chooseSyncDirection(SyncDirectionChoice choice) {
    if (!showICloudDirectionPrompt.get()) return;
    showICloudDirectionPrompt = false;
    auto& sync = services_.sync;
    switch (choice) {
    case SyncDirectionChoice::useCloudSettings:
        enableSync();
        sync.pullAll();
        sync.beginObserving();
        // Again once the pulled values have been applied (the notification).
        reloadFromStore();
        break;
    case SyncDirectionChoice::replaceCloudSettings:
        enableSync();
        sync.pushAll();
        sync.beginObserving();
        break;
    case SyncDirectionChoice::cancel:
        iCloudSyncEnabled = false;
        turnSyncOff();
        break;
    }
}

void SettingsViewModel::setSyncFolder(const std::string& path) {
    if (path == syncFolderPath.get()) return;
    // Another folder is another store: sync stops, and switching it on
    // again decides which side wins.
    if (iCloudSyncEnabled.get()) {
        iCloudSyncEnabled = false;
        turnSyncOff();
    }
    syncFolderPath = path;
    std::optional<std::string> folder;
    if (!path.empty()) folder = path;
    preferences_.setSyncFolderPath(folder);
    if (onSyncFolderChanged) onSyncFolderChanged(folder);
}

// --- Appearance tab ----------------------------------------------------------

void SettingsViewModel::setOverlayColorScheme(const std::string& raw) {
    auto theme = fromRawValue<ThemePreference>(raw);
    if (!theme) return;
    overlayColorScheme = raw;
    preferences_.setTheme(*theme);
}

void SettingsViewModel::setAccentColorID(const std::string& identifier) {
    accentColorID = identifier;
    preferences_.setAccentColor(identifier);
}

void SettingsViewModel::setOverlayPosition(const std::string& raw) {
    auto position = fromRawValue<OverlayPosition>(raw);
    if (!position) return;
    overlayPosition = raw;
    preferences_.setOverlayPosition(*position);
}

void SettingsViewModel::setListeningLabel(const std::string& label) {
    listeningLabel = label;
    preferences_.setListeningLabel(label);
}

void SettingsViewModel::resetListeningLabel() { setListeningLabel(std::string(kDefaultListeningLabel)); }

// --- Postprocessing tab ------------------------------------------------------

void SettingsViewModel::setFilterWhisperAnnotations(bool on) {
    filterWhisperAnnotations = on;
    preferences_.setFilterWhisperAnnotations(on);
}

void SettingsViewModel::setCancelWordEnabled(bool on) {
    cancelWordEnabled = on;
    preferences_.setCancelWordEnabled(on);
}

void SettingsViewModel::setCancelPhrasesText(const std::string& text) {
    cancelPhrasesText = text;
    saveCancelPhrases(preferences_, parseCancelPhrasesText(text));
}

void SettingsViewModel::requestCancelPhrasesReset() { showCancelPhrasesResetConfirmation = true; }

void SettingsViewModel::answerCancelPhrasesReset(bool reset) {
    showCancelPhrasesResetConfirmation = false;
    if (reset) setCancelPhrasesText(wordlark::cancelPhrasesText(defaultCancelPhrases()));
}

bool SettingsViewModel::addVocabularyWord(const std::string& word) {
    const auto first = word.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return false;
    const auto last = word.find_last_not_of(" \t\r\n");
    std::string trimmed = word.substr(first, last - first + 1);
    auto words = vocabulary.get();
    if (std::find(words.begin(), words.end(), trimmed) != words.end()) return false;
    words.push_back(std::move(trimmed));
    preferences_.setVocabulary(words);
    vocabulary = std::move(words);
    return true;
}

void SettingsViewModel::removeVocabularyWord(const std::string& word) {
    auto words = vocabulary.get();
    auto it = std::find(words.begin(), words.end(), word);
    if (it == words.end()) return;
    words.erase(it);
    preferences_.setVocabulary(words);
    vocabulary = std::move(words);
}

void SettingsViewModel::setPostprocessingEnabled(bool on) {
    postprocessingEnabled = on;
    preferences_.setPostprocessingEnabled(on);
}

void SettingsViewModel::saveAndPublishRules(PostprocessingRules rules) {
    saveRules(preferences_, rules);
    postprocessingRules = std::move(rules);
}

template <typename Edit>
void SettingsViewModel::editRule(const Uuid& id, Edit edit) {
    if (!canEditRules()) return;
    auto rules = postprocessingRules.get();
    auto it = std::find_if(rules.begin(), rules.end(), [&](const PostprocessingRule& r) { return r.id == id; });
    if (it == rules.end()) return;
    edit(rules, it);
    saveAndPublishRules(std::move(rules));
}

void SettingsViewModel::setRuleEnabled(const Uuid& id, bool enabled) {
    editRule(id, [&](PostprocessingRules&, auto it) { it->enabled = enabled; });
}

void SettingsViewModel::setRulePhrase(const Uuid& id, const std::string& phrase) {
    editRule(id, [&](PostprocessingRules&, auto it) { it->phrase = phrase; });
}

void SettingsViewModel::setRuleReplacement(const Uuid& id, const std::string& replacement) {
    editRule(id, [&](PostprocessingRules&, auto it) { it->replacement = replacement; });
}

void SettingsViewModel::deleteRule(const Uuid& id) {
    editRule(id, [&](PostprocessingRules& rules, auto it) { rules.erase(it); });
    if (focusedRuleID.get() == id) focusedRuleID = std::nullopt;
}

void SettingsViewModel::insertNewRule(std::size_t position) {
    if (!canEditRules()) return;
    auto rules = postprocessingRules.get();
    PostprocessingRule rule{Uuid::random(), "", "", true};
    auto id = rule.id;
    rules.insert(rules.begin() + static_cast<std::ptrdiff_t>(std::min(position, rules.size())), std::move(rule));
    saveAndPublishRules(std::move(rules));
    scrollToRuleID = id;
}

void SettingsViewModel::insertRuleAfter(const Uuid& id) {
    auto& rules = postprocessingRules.get();
    auto it = std::find_if(rules.begin(), rules.end(), [&](const PostprocessingRule& r) { return r.id == id; });
    if (it == rules.end()) return;
    insertNewRule(static_cast<std::size_t>(it - rules.begin()) + 1);
}

void SettingsViewModel::addRule() { insertNewRule(postprocessingRules.get().size()); }

void SettingsViewModel::requestRulesReset() {
    if (canEditRules()) showResetConfirmation = true;
}

void SettingsViewModel::answerRulesReset(bool reset) {
    showResetConfirmation = false;
    if (reset && canEditRules()) saveAndPublishRules(defaultRules());
}

void SettingsViewModel::didScrollToRule() {
    auto id = scrollToRuleID.get();
    if (!id) return;
    focusedRuleID = id;
    scrollToRuleID = std::nullopt;
}

void SettingsViewModel::setFocusedRule(std::optional<Uuid> id) { focusedRuleID = id; }

}  // namespace wordlark
