#pragma once
// The table of preference keys: every key's name, where it is kept (mirrored
// to the synced store or kept on this computer), its value type, its default
// and its reading rule. The sync's key lists and the plain accessors of
// Preferences follow from it; the stored texts of the enum-valued keys are
// listed once per enum here as well.
//
// Each descriptor converts to its name, for code that works on the store
// directly (`store.stringForKey(keys::theme)`).

#include "common/PropertyValue.h"
#include "platform/DefaultsStore.h"
#include "preferences/HotkeyOption.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace wordlark {

enum class OutputMode { insert, clipboard };
enum class ThemePreference { light, dark, system, inverseSystem };
enum class OverlayPosition { topLeft, topCenter, topRight, center, bottomLeft, bottomCenter, bottomRight };

// --- Stored texts of the enum-valued keys, one table per enum --------------

template <typename E>
struct RawValueEntry {
    E value;
    std::string_view raw;
};

// Every value once, in the order the settings window offers them.
inline constexpr RawValueEntry<OutputMode> outputModeRawValues[]{
    {OutputMode::insert, "insert"},
    {OutputMode::clipboard, "clipboard"},
};
inline constexpr RawValueEntry<ThemePreference> themeRawValues[]{
    {ThemePreference::light, "light"},
    {ThemePreference::dark, "dark"},
    {ThemePreference::system, "system"},
    {ThemePreference::inverseSystem, "inverseSystem"},
};
inline constexpr RawValueEntry<OverlayPosition> overlayPositionRawValues[]{
    {OverlayPosition::topLeft, "topLeft"},         {OverlayPosition::topCenter, "topCenter"},
    {OverlayPosition::topRight, "topRight"},       {OverlayPosition::center, "center"},
    {OverlayPosition::bottomLeft, "bottomLeft"},   {OverlayPosition::bottomCenter, "bottomCenter"},
    {OverlayPosition::bottomRight, "bottomRight"},
};
// The table of an enum (found by argument-dependent lookup).
constexpr const auto& rawValueTable(OutputMode) { return outputModeRawValues; }
constexpr const auto& rawValueTable(ThemePreference) { return themeRawValues; }
constexpr const auto& rawValueTable(OverlayPosition) { return overlayPositionRawValues; }

template <typename E>
concept StoredAsRawValue = requires(E value) { rawValueTable(value); };

template <StoredAsRawValue E>
constexpr std::string_view rawValue(E value) {
    for (const auto& entry : rawValueTable(value)) {
        if (entry.value == value) return entry.raw;
    }
    return {};
}

template <StoredAsRawValue E>
constexpr std::optional<E> fromRawValue(std::string_view raw) {
    for (const auto& entry : rawValueTable(E{})) {
        if (entry.raw == raw) return entry.value;
    }
    return std::nullopt;
}

// --- Descriptors --------------------------------------------------------------

namespace keys {

// Where a key is kept: mirrored to the synced store, or on this computer only.
enum class Kept { synced, local };

// What every key has. Keys with a reading rule of their own are declared
// with this alone; the rule is written where Preferences reads them.
struct KeyName {
    std::string_view name;
    Kept kept;
    constexpr operator std::string_view() const { return name; }
};

// What an absent key reads as: text defaults are kept as views, and a key
// whose value can be absent reads as std::nullopt ("none").
template <typename T>
struct DefaultOf {
    using type = T;
};
template <>
struct DefaultOf<std::string> {
    using type = std::string_view;
};
template <typename T>
struct DefaultOf<std::optional<T>> {
    using type = std::nullopt_t;
};

// A key with a plain value type. Reading rules, one per type; a stored value
// of another type reads as the default, like an absent one:
// - bool: the stored Boolean;
// - double: any stored number, integer or floating point, as it is;
// - std::int64_t: a stored integer, or a floating-point number truncated;
// - std::string: the stored text;
// - std::optional<std::string>, <PropertyData>, <PropertyDictionary>: the
//   stored text, data or dictionary; absent: none. Writing none removes the key.
template <typename T>
struct Key {
    std::string_view name;
    Kept kept;
    typename DefaultOf<T>::type fallback;

    constexpr operator std::string_view() const { return name; }

    T get(const DefaultsStore& store) const {
        if constexpr (std::is_same_v<T, bool>) {
            auto value = store.objectForKey(name);
            auto flag = value ? value->asBool() : std::nullopt;
            return flag.value_or(fallback);
        } else if constexpr (std::is_same_v<T, double>) {
            auto value = store.objectForKey(name);
            auto number = value ? value->asNumber() : std::nullopt;
            return number.value_or(fallback);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
            auto value = store.objectForKey(name);
            return value && value->asNumber() ? store.integerForKey(name) : fallback;
        } else if constexpr (std::is_same_v<T, std::string>) {
            return store.stringForKey(name).value_or(std::string(fallback));
        } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
            return store.stringForKey(name);
        } else if constexpr (std::is_same_v<T, std::optional<PropertyData>>) {
            return store.dataForKey(name);
        } else {
            static_assert(std::is_same_v<T, std::optional<PropertyDictionary>>, "no reading rule for this type");
            return store.dictionaryForKey(name);
        }
    }

    void set(DefaultsStore& store, T value) const {
        if constexpr (std::is_same_v<T, bool>) store.setBool(name, value);
        else if constexpr (std::is_same_v<T, double>) store.setDouble(name, value);
        else if constexpr (std::is_same_v<T, std::int64_t>) store.setInteger(name, value);
        else if constexpr (std::is_same_v<T, std::string>) store.setString(name, std::move(value));
        else {
            if (value) store.setObject(name, PropertyValue(std::move(*value)));
            else store.removeObjectForKey(name);
        }
    }
};

// A key holding the stored text of an enum value, looked up by `fromRaw` in
// the enum's table. Absent or not text reads as `absent`; text that names no
// value reads as `unknown`.
template <typename E>
struct EnumKey {
    std::string_view name;
    Kept kept;
    E absent;
    E unknown;
    std::optional<E> (*fromRaw)(std::string_view);

    constexpr operator std::string_view() const { return name; }

    E get(const DefaultsStore& store) const {
        auto raw = store.stringForKey(name);
        if (!raw) return absent;
        return fromRaw(*raw).value_or(unknown);
    }
    void set(DefaultsStore& store, E value) const { store.setString(name, std::string(rawValue(value))); }
};

// The value types of the table, each with its reading rule (see Key).
using Flag = Key<bool>;
using Number = Key<double>;
using Integer = Key<std::int64_t>;
using Text = Key<std::string>;
using OptionalText = Key<std::optional<std::string>>;
using OptionalData = Key<std::optional<PropertyData>>;
using OptionalDictionary = Key<std::optional<PropertyDictionary>>;

// --- The table ------------------------------------------------------------------

// Mirrored to the synced store.
inline constexpr EnumKey<HotkeyOption> hotkeyOption{"hotkeyOption", Kept::synced, HotkeyOption::rightOption,
                                                    HotkeyOption::rightOption, hotkeyOptionFromRawValue};
// Milliseconds.
inline constexpr Number hotkeyGracePeriod{"hotkeyGracePeriod", Kept::synced, 0.0};
inline constexpr Flag doubleTapLatchEnabled{"doubleTapLatchEnabled", Kept::synced, false};
// Any text but "clipboard" inserts.
inline constexpr EnumKey<OutputMode> outputMode{"outputMode", Kept::synced, OutputMode::insert, OutputMode::insert,
                                                fromRawValue<OutputMode>};
inline constexpr Flag smartInsertion{"smartInsertion", Kept::synced, true};
inline constexpr Flag copyLastTranscriptionMenuEnabled{"copyLastTranscriptionMenuEnabled", Kept::synced, true};
inline constexpr Flag soundsEnabled{"soundsEnabled", Kept::synced, true};
inline constexpr Flag cancelWordEnabled{"cancelWordEnabled", Kept::synced, true};
// JSON; absent: the default phrases (text/CancelPhrases.h parses it).
inline constexpr OptionalData cancelPhrases{"cancelPhrases", Kept::synced, std::nullopt};
inline constexpr Flag postprocessingEnabled{"postprocessingEnabled", Kept::synced, true};
inline constexpr Flag filterWhisperAnnotations{"filterWhisperAnnotations", Kept::synced, false};
// JSON; absent: the default rules (text/PostprocessingRule.h parses it).
inline constexpr OptionalData postprocessingRules{"postprocessingRules", Kept::synced, std::nullopt};
inline constexpr EnumKey<ThemePreference> theme{"theme", Kept::synced, ThemePreference::dark, ThemePreference::system,
                                                fromRawValue<ThemePreference>};
inline constexpr Text accentColor{"accentColor", Kept::synced, "indigo"};
inline constexpr EnumKey<OverlayPosition> overlayPosition{"overlayPosition", Kept::synced, OverlayPosition::topCenter,
                                                          OverlayPosition::topCenter, fromRawValue<OverlayPosition>};
inline constexpr Text listeningLabel{"listeningLabel", Kept::synced, "Talk to type"};
// Absent: detect the language.
inline constexpr OptionalText selectedLanguageCode{"selectedLanguageCode", Kept::synced, std::nullopt};
// Words and phrases the user dictates often, given to the speech engine to
// steer spelling: an array of strings. Read by Preferences::vocabulary (a
// value that is not an array reads as none, elements that are not text are
// left out); Preferences::setVocabulary keeps a value not readable in full
// aside before writing over it.
inline constexpr KeyName vocabulary{"vocabulary", Kept::synced};

// Kept on this computer only.
inline constexpr Flag iCloudSyncEnabled{"iCloudSyncEnabled", Kept::local, false};
// Absent: the system's default input.
inline constexpr OptionalText selectedMicrophoneID{"selectedMicrophoneID", Kept::local, std::nullopt};
// As stored; whether it lies in the model folder is the caller's check.
inline constexpr OptionalText downloadedModelPath{"downloadedModelPath", Kept::local, std::nullopt};
inline constexpr Flag setupWizardInProgress{"setupWizardInProgress", Kept::local, false};
inline constexpr Integer totalTranscriptionCount{"totalTranscriptionCount", Kept::local, 0};
inline constexpr Number totalSecondsTranscribed{"totalSecondsTranscribed", Kept::local, 0.0};
// Bundle identifier to an array of placeholder texts (text/SmartInsertionPlaceholders.h).
inline constexpr OptionalDictionary smartInsertionLearnedPlaceholders{"smartInsertionLearnedPlaceholders", Kept::local,
                                                                     std::nullopt};
inline constexpr Flag smartInsertionDebugLogging{"smartInsertionDebugLogging", Kept::local, false};
// Linux only: the folder the user syncs between computers, where the synced
// settings file lives. Absent: settings sync is unavailable.
inline constexpr OptionalText syncFolderPath{"syncFolderPath", Kept::local, std::nullopt};
// No longer read (there is no automatic update check on Linux); named so
// that a value stored by an earlier version is left as it is.
inline constexpr KeyName automaticallyChecksForUpdates{"automaticallyChecksForUpdates", Kept::local};
// Linux only: the global shortcut that opens the file-transcription window,
// as portable key-sequence text ("Ctrl+Alt+T"). Absent: no shortcut. Read by
// Preferences::transcribeFileShortcut, where empty text also means none.
inline constexpr KeyName transcribeFileShortcut{"transcribeFileShortcut", Kept::local};
// The speech model the user chose (an id of speech/ModelCatalog.h). Kept on
// this computer: a choice made elsewhere must not start a large download
// here. Absent: the model in use stays.
inline constexpr OptionalText speechModel{"speechModel", Kept::local, std::nullopt};
// Threads of the speech engine. 0 (or less): one per physical core the
// process may run on; more than the CPUs it may run on are not started.
inline constexpr Integer engineThreads{"engineThreads", Kept::local, 0};
// Linux only: the address the speech model files are downloaded from, in
// place of the built-in model hub (https, or http to this computer only).
// The environment variable WORDLARK_MODEL_HUB_URL goes before it. Absent or
// empty: the built-in hub.
inline constexpr OptionalText modelDownloadSource{"modelDownloadSource", Kept::local, std::nullopt};

namespace detail {
template <typename... Descriptor>
constexpr auto listOf(const Descriptor&... keys) {
    return std::array<KeyName, sizeof...(Descriptor)>{KeyName{keys.name, keys.kept}...};
}
}  // namespace detail

// Every key. The sync walks the synced ones in this order.
inline constexpr auto all = detail::listOf(
    hotkeyOption, hotkeyGracePeriod, doubleTapLatchEnabled, outputMode, smartInsertion,
    copyLastTranscriptionMenuEnabled, soundsEnabled, cancelWordEnabled, cancelPhrases, postprocessingEnabled,
    filterWhisperAnnotations, postprocessingRules, theme, accentColor, overlayPosition, listeningLabel,
    selectedLanguageCode, vocabulary, iCloudSyncEnabled, selectedMicrophoneID, downloadedModelPath,
    setupWizardInProgress, totalTranscriptionCount, totalSecondsTranscribed, smartInsertionLearnedPlaceholders,
    smartInsertionDebugLogging, syncFolderPath, automaticallyChecksForUpdates, transcribeFileShortcut, speechModel,
    engineThreads, modelDownloadSource);

namespace detail {
template <Kept where>
constexpr auto namesKept() {
    std::array<std::string_view, std::ranges::count(all, where, &KeyName::kept)> names{};
    std::size_t next = 0;
    for (const auto& key : all) {
        if (key.kept == where) names[next++] = key.name;
    }
    return names;
}
}  // namespace detail

// The names of the synced keys, in the order of `all`, and of the local ones.
inline constexpr auto synced = detail::namesKept<Kept::synced>();
inline constexpr auto local = detail::namesKept<Kept::local>();

}  // namespace keys
}  // namespace wordlark
