#pragma once
// Typed reading and writing of every preference, at the moment a caller
// needs it (nothing is cached here). Keys, defaults and reading rules are
// the table of preferences/PreferenceKeys.h; the plain accessors below read
// and write through it, and the few keys with a rule of their own say so.

#include "common/PropertyValue.h"
#include "platform/DefaultsStore.h"
#include "preferences/HotkeyOption.h"
#include "preferences/PreferenceKeys.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wordlark {

inline constexpr std::string_view kDefaultAccentColor = keys::accentColor.fallback;
inline constexpr std::string_view kDefaultListeningLabel = keys::listeningLabel.fallback;
// Languages offered for transcription; no stored value means detection.
inline constexpr std::array<std::string_view, 11> kLanguageCodes{"en", "es", "fr", "de", "pt", "it",
                                                                  "ja", "zh", "ko", "nl", "ru"};

class Preferences {
public:
    explicit Preferences(DefaultsStore& store) : store_(store) {}

    DefaultsStore& store() const { return store_; }

    // Synced keys.
    HotkeyOption hotkeyOption() const { return keys::hotkeyOption.get(store_); }
    double hotkeyGracePeriodMilliseconds() const { return keys::hotkeyGracePeriod.get(store_); }
    bool doubleTapLatchEnabled() const { return keys::doubleTapLatchEnabled.get(store_); }
    OutputMode outputMode() const { return keys::outputMode.get(store_); }
    bool smartInsertion() const { return keys::smartInsertion.get(store_); }
    bool copyLastTranscriptionMenuEnabled() const { return keys::copyLastTranscriptionMenuEnabled.get(store_); }
    bool soundsEnabled() const { return keys::soundsEnabled.get(store_); }
    bool cancelWordEnabled() const { return keys::cancelWordEnabled.get(store_); }
    std::optional<PropertyData> cancelPhrasesData() const { return keys::cancelPhrases.get(store_); }
    bool postprocessingEnabled() const { return keys::postprocessingEnabled.get(store_); }
    bool filterWhisperAnnotations() const { return keys::filterWhisperAnnotations.get(store_); }
    std::optional<PropertyData> postprocessingRulesData() const { return keys::postprocessingRules.get(store_); }
    ThemePreference theme() const { return keys::theme.get(store_); }
    std::string accentColor() const { return keys::accentColor.get(store_); }
    OverlayPosition overlayPosition() const { return keys::overlayPosition.get(store_); }
    std::string listeningLabel() const { return keys::listeningLabel.get(store_); }
    std::optional<std::string> selectedLanguageCode() const { return keys::selectedLanguageCode.get(store_); }
    // Absent: none. A value that is not an array reads as none and an element
    // that is not a string is left out, each with a log line.
    std::vector<std::string> vocabulary() const;
    // Whether the stored value, if any, is an array of strings only.
    bool vocabularyReadable() const;

    // Local keys.
    bool iCloudSyncEnabled() const { return keys::iCloudSyncEnabled.get(store_); }
    std::optional<std::string> selectedMicrophoneID() const { return keys::selectedMicrophoneID.get(store_); }
    std::optional<std::string> downloadedModelPath() const { return keys::downloadedModelPath.get(store_); }
    bool setupWizardInProgress() const { return keys::setupWizardInProgress.get(store_); }
    std::int64_t totalTranscriptionCount() const { return keys::totalTranscriptionCount.get(store_); }
    double totalSecondsTranscribed() const { return keys::totalSecondsTranscribed.get(store_); }
    std::optional<PropertyDictionary> smartInsertionLearnedPlaceholders() const {
        return keys::smartInsertionLearnedPlaceholders.get(store_);
    }
    bool smartInsertionDebugLogging() const { return keys::smartInsertionDebugLogging.get(store_); }
    std::optional<std::string> syncFolderPath() const { return keys::syncFolderPath.get(store_); }
    std::optional<std::string> transcribeFileShortcut() const;  // absent or empty: none
    std::optional<std::string> speechModel() const { return keys::speechModel.get(store_); }
    std::int64_t engineThreads() const { return keys::engineThreads.get(store_); }  // ≤ 0: automatic
    std::optional<std::string> modelDownloadSource() const { return keys::modelDownloadSource.get(store_); }

    // Writers, for the keys the system writes. A key that can be absent is
    // removed by writing std::nullopt.
    void setHotkeyOption(HotkeyOption option) { keys::hotkeyOption.set(store_, option); }
    void setHotkeyGracePeriodMilliseconds(double ms) { keys::hotkeyGracePeriod.set(store_, ms); }
    void setDoubleTapLatchEnabled(bool on) { keys::doubleTapLatchEnabled.set(store_, on); }
    void setOutputMode(OutputMode mode) { keys::outputMode.set(store_, mode); }
    void setSmartInsertion(bool on) { keys::smartInsertion.set(store_, on); }
    void setCopyLastTranscriptionMenuEnabled(bool on) { keys::copyLastTranscriptionMenuEnabled.set(store_, on); }
    void setSoundsEnabled(bool on) { keys::soundsEnabled.set(store_, on); }
    void setCancelWordEnabled(bool on) { keys::cancelWordEnabled.set(store_, on); }
    void setCancelPhrasesData(PropertyData json) { keys::cancelPhrases.set(store_, std::move(json)); }
    void setPostprocessingEnabled(bool on) { keys::postprocessingEnabled.set(store_, on); }
    void setFilterWhisperAnnotations(bool on) { keys::filterWhisperAnnotations.set(store_, on); }
    void setPostprocessingRulesData(PropertyData json) { keys::postprocessingRules.set(store_, std::move(json)); }
    void setTheme(ThemePreference theme) { keys::theme.set(store_, theme); }
    void setAccentColor(std::string identifier) { keys::accentColor.set(store_, std::move(identifier)); }
    void setOverlayPosition(OverlayPosition position) { keys::overlayPosition.set(store_, position); }
    void setListeningLabel(std::string label) { keys::listeningLabel.set(store_, std::move(label)); }
    void setSelectedLanguageCode(std::optional<std::string> code) {
        keys::selectedLanguageCode.set(store_, std::move(code));
    }
    // Keeps a stored value that was not readable in full aside first.
    void setVocabulary(const std::vector<std::string>& words);
    void setICloudSyncEnabled(bool on) { keys::iCloudSyncEnabled.set(store_, on); }
    void setSelectedMicrophoneID(std::optional<std::string> uid) {
        keys::selectedMicrophoneID.set(store_, std::move(uid));
    }
    void setDownloadedModelPath(std::string path) { keys::downloadedModelPath.set(store_, std::move(path)); }
    void setSetupWizardInProgress(bool on) { keys::setupWizardInProgress.set(store_, on); }
    void setTotalTranscriptionCount(std::int64_t count) { keys::totalTranscriptionCount.set(store_, count); }
    void setTotalSecondsTranscribed(double seconds) { keys::totalSecondsTranscribed.set(store_, seconds); }
    void setSmartInsertionLearnedPlaceholders(PropertyDictionary placeholders) {
        keys::smartInsertionLearnedPlaceholders.set(store_, std::move(placeholders));
    }
    void setSyncFolderPath(std::optional<std::string> path) { keys::syncFolderPath.set(store_, std::move(path)); }
    void setTranscribeFileShortcut(std::optional<std::string> keys);  // nullopt or empty removes
    void setSpeechModel(std::string id) { keys::speechModel.set(store_, std::move(id)); }

    // Before a stored value that could not be read in full is written over:
    // keeps a copy under "<key>.unreadable-<UTC time>" (a key no reader
    // uses) and logs one line with `why`. Returns the key of the copy.
    std::string keepValueAside(std::string_view key, std::string_view why);

private:
    DefaultsStore& store_;
};

}  // namespace wordlark
