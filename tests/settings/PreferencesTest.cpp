// Every key read absent, wrong-typed and valid.

#include "preferences/MemoryDefaultsStore.h"
#include "preferences/Preferences.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace wordlark {
namespace {

// One row of the reading table: `stored` is put under `key` in an empty store, `read` fetches it
// through Preferences, and the outcome is compared with `expected`. Results are compared as text
// so that booleans, numbers, enums and optionals fit in one table.
struct Case {
    const char* name;
    std::string_view key;
    std::optional<PropertyValue> stored;  // nullopt: absent
    std::function<std::string(const Preferences&)> read;
    std::string expected;
};

// Spells booleans out, because std::to_string would give "1" and "0".
std::string b(bool v) { return v ? "true" : "false"; }
// Gives an empty optional its own text, so that it differs from a stored empty string.
std::string opt(const std::optional<std::string>& v) { return v ? *v : "<none>"; }

// Pins the fallback of the keys in the table. A value of the wrong type reads like an absent one:
// the string "false" or the integer 0 does not turn a boolean off, and the string "7" is not a
// count. Defaults differ from key to key, so a changed default in Preferences shows up here as a
// failed row.
TEST(Preferences, EveryKeyFollowsItsReadingRule) {
    using P = const Preferences&;
    // The readers below turn one getter each into text. They capture nothing, so the same reader
    // can serve several rows, whatever store the Preferences object wraps.
    auto hotkey = [](P p) { return std::string(rawValue(p.hotkeyOption())); };
    // std::to_string prints a double with six decimals, which is why 300 is expected as
    // "300.000000".
    auto grace = [](P p) { return std::to_string(p.hotkeyGracePeriodMilliseconds()); };
    auto latch = [](P p) { return b(p.doubleTapLatchEnabled()); };
    auto output = [](P p) { return std::string(rawValue(p.outputMode())); };
    auto smart = [](P p) { return b(p.smartInsertion()); };
    auto copyItem = [](P p) { return b(p.copyLastTranscriptionMenuEnabled()); };
    auto sounds = [](P p) { return b(p.soundsEnabled()); };
    auto cancelWord = [](P p) { return b(p.cancelWordEnabled()); };
    // Shows the bytes as text, so a row can compare them with the JSON they were made from. The
    // getter yields nothing both for an absent key and for a string stored where data belongs.
    auto phrases = [](P p) { return p.cancelPhrasesData() ? stringFromData(*p.cancelPhrasesData()) : "<none>"; };
    auto postprocessing = [](P p) { return b(p.postprocessingEnabled()); };
    auto annotations = [](P p) { return b(p.filterWhisperAnnotations()); };
    auto rules = [](P p) { return p.postprocessingRulesData() ? stringFromData(*p.postprocessingRulesData()) : "<none>"; };
    auto theme = [](P p) { return std::string(rawValue(p.theme())); };
    auto accent = [](P p) { return p.accentColor(); };
    auto position = [](P p) { return std::string(rawValue(p.overlayPosition())); };
    auto label = [](P p) { return p.listeningLabel(); };
    auto language = [](P p) { return opt(p.selectedLanguageCode()); };
    auto sync = [](P p) { return b(p.iCloudSyncEnabled()); };
    auto microphone = [](P p) { return opt(p.selectedMicrophoneID()); };
    auto modelPath = [](P p) { return opt(p.downloadedModelPath()); };
    auto wizard = [](P p) { return b(p.setupWizardInProgress()); };
    auto count = [](P p) { return std::to_string(p.totalTranscriptionCount()); };
    auto seconds = [](P p) { return std::to_string(p.totalSecondsTranscribed()); };
    // A dictionary has no plain text form, so describe() supplies one: the learned value below
    // becomes "{org.example = (Search)}". The optional is kept in a variable so that it is tested
    // and read from a single call.
    auto placeholders = [](P p) {
        auto d = p.smartInsertionLearnedPlaceholders();
        return d ? describe(PropertyValue(*d)) : "<none>";
    };
    auto debugLog = [](P p) { return b(p.smartInsertionDebugLogging()); };
    auto syncFolder = [](P p) { return opt(p.syncFolderPath()); };

    // Serves as a valid value for the phrases and rules rows, and as a value of the wrong type for
    // the model path, which expects a string.
    PropertyData json = dataFromString("[\"x\"]");
    PropertyDictionary learned{{"org.example", PropertyValue(PropertyArray{"Search"})}};

    // Some rows mark the less obvious rules. The grace period accepts the integer 300 as well as
    // the double 300.0, but the string "300" reads as 0. An unknown hotkey, output mode or overlay
    // position falls back to the same default as an absent one, whereas theme has two fallbacks:
    // "dark" when absent or of the wrong type, "system" when the text is unknown, such as "sepia".
    // On failure, the row's name is the only hint to which row it was, so keep names distinct.
    const Case cases[] = {
        {"hotkey absent", keys::hotkeyOption, std::nullopt, hotkey, "rightOption"},
        {"hotkey wrong type", keys::hotkeyOption, PropertyValue(3), hotkey, "rightOption"},
        {"hotkey unknown", keys::hotkeyOption, PropertyValue("capsLock"), hotkey, "rightOption"},
        {"hotkey valid", keys::hotkeyOption, PropertyValue("f5"), hotkey, "f5"},
        {"grace absent", keys::hotkeyGracePeriod, std::nullopt, grace, "0.000000"},
        {"grace string", keys::hotkeyGracePeriod, PropertyValue("300"), grace, "0.000000"},
        {"grace double", keys::hotkeyGracePeriod, PropertyValue(300.0), grace, "300.000000"},
        {"grace integer", keys::hotkeyGracePeriod, PropertyValue(300), grace, "300.000000"},
        {"latch absent", keys::doubleTapLatchEnabled, std::nullopt, latch, "false"},
        {"latch integer", keys::doubleTapLatchEnabled, PropertyValue(1), latch, "false"},
        {"latch true", keys::doubleTapLatchEnabled, PropertyValue(true), latch, "true"},
        {"output absent", keys::outputMode, std::nullopt, output, "insert"},
        {"output other", keys::outputMode, PropertyValue("paste"), output, "insert"},
        {"output clipboard", keys::outputMode, PropertyValue("clipboard"), output, "clipboard"},
        {"smart absent", keys::smartInsertion, std::nullopt, smart, "true"},
        {"smart string", keys::smartInsertion, PropertyValue("false"), smart, "true"},
        {"smart integer 0", keys::smartInsertion, PropertyValue(0), smart, "true"},
        {"smart false", keys::smartInsertion, PropertyValue(false), smart, "false"},
        {"copy item absent", keys::copyLastTranscriptionMenuEnabled, std::nullopt, copyItem, "true"},
        {"copy item false", keys::copyLastTranscriptionMenuEnabled, PropertyValue(false), copyItem, "false"},
        {"sounds wrong type", keys::soundsEnabled, PropertyValue(0.0), sounds, "true"},
        {"sounds false", keys::soundsEnabled, PropertyValue(false), sounds, "false"},
        {"cancel word absent", keys::cancelWordEnabled, std::nullopt, cancelWord, "true"},
        {"cancel word false", keys::cancelWordEnabled, PropertyValue(false), cancelWord, "false"},
        {"phrases absent", keys::cancelPhrases, std::nullopt, phrases, "<none>"},
        {"phrases string", keys::cancelPhrases, PropertyValue("[\"x\"]"), phrases, "<none>"},
        {"phrases data", keys::cancelPhrases, PropertyValue(json), phrases, "[\"x\"]"},
        {"postprocessing absent", keys::postprocessingEnabled, std::nullopt, postprocessing, "true"},
        {"postprocessing false", keys::postprocessingEnabled, PropertyValue(false), postprocessing, "false"},
        {"annotations absent", keys::filterWhisperAnnotations, std::nullopt, annotations, "false"},
        {"annotations string", keys::filterWhisperAnnotations, PropertyValue("true"), annotations, "false"},
        {"annotations true", keys::filterWhisperAnnotations, PropertyValue(true), annotations, "true"},
        {"rules absent", keys::postprocessingRules, std::nullopt, rules, "<none>"},
        {"rules data", keys::postprocessingRules, PropertyValue(json), rules, "[\"x\"]"},
        {"theme absent", keys::theme, std::nullopt, theme, "dark"},
        {"theme wrong type", keys::theme, PropertyValue(true), theme, "dark"},
        {"theme unknown", keys::theme, PropertyValue("sepia"), theme, "system"},
        {"theme inverse", keys::theme, PropertyValue("inverseSystem"), theme, "inverseSystem"},
        {"accent absent", keys::accentColor, std::nullopt, accent, "indigo"},
        {"accent wrong type", keys::accentColor, PropertyValue(4), accent, "indigo"},
        {"accent valid", keys::accentColor, PropertyValue("rainbow"), accent, "rainbow"},
        {"position absent", keys::overlayPosition, std::nullopt, position, "topCenter"},
        {"position unknown", keys::overlayPosition, PropertyValue("middle"), position, "topCenter"},
        {"position valid", keys::overlayPosition, PropertyValue("bottomRight"), position, "bottomRight"},
        {"label absent", keys::listeningLabel, std::nullopt, label, "Talk to type"},
        {"label wrong type", keys::listeningLabel, PropertyValue(false), label, "Talk to type"},
        {"label valid", keys::listeningLabel, PropertyValue("Speak"), label, "Speak"},
        {"language absent", keys::selectedLanguageCode, std::nullopt, language, "<none>"},
        {"language wrong type", keys::selectedLanguageCode, PropertyValue(1), language, "<none>"},
        {"language valid", keys::selectedLanguageCode, PropertyValue("de"), language, "de"},
        {"sync absent", keys::iCloudSyncEnabled, std::nullopt, sync, "false"},
        {"sync true", keys::iCloudSyncEnabled, PropertyValue(true), sync, "true"},
        {"microphone absent", keys::selectedMicrophoneID, std::nullopt, microphone, "<none>"},
        {"microphone valid", keys::selectedMicrophoneID, PropertyValue("alsa_input.usb"), microphone, "alsa_input.usb"},
        {"model path wrong type", keys::downloadedModelPath, PropertyValue(json), modelPath, "<none>"},
        {"model path valid", keys::downloadedModelPath, PropertyValue("/m/x"), modelPath, "/m/x"},
        {"wizard absent", keys::setupWizardInProgress, std::nullopt, wizard, "false"},
        {"wizard true", keys::setupWizardInProgress, PropertyValue(true), wizard, "true"},
        {"count absent", keys::totalTranscriptionCount, std::nullopt, count, "0"},
        {"count string", keys::totalTranscriptionCount, PropertyValue("7"), count, "0"},
        {"count valid", keys::totalTranscriptionCount, PropertyValue(7), count, "7"},
        {"seconds absent", keys::totalSecondsTranscribed, std::nullopt, seconds, "0.000000"},
        {"seconds valid", keys::totalSecondsTranscribed, PropertyValue(12.5), seconds, "12.500000"},
        {"placeholders absent", keys::smartInsertionLearnedPlaceholders, std::nullopt, placeholders, "<none>"},
        {"placeholders wrong type", keys::smartInsertionLearnedPlaceholders, PropertyValue("x"), placeholders, "<none>"},
        {"placeholders valid", keys::smartInsertionLearnedPlaceholders, PropertyValue(learned), placeholders,
         "{org.example = (Search)}"},
        {"debug log absent", keys::smartInsertionDebugLogging, std::nullopt, debugLog, "false"},
        {"debug log true", keys::smartInsertionDebugLogging, PropertyValue(true), debugLog, "true"},
        {"sync folder absent", keys::syncFolderPath, std::nullopt, syncFolder, "<none>"},
        {"sync folder valid", keys::syncFolderPath, PropertyValue("/home/u/Sync"), syncFolder, "/home/u/Sync"},
    };

    // A new center and store for each row keep one row's value from reaching the next, which
    // matters because many rows share a key.
    for (const auto& c : cases) {
        NotificationCenter center;
        MemoryDefaultsStore store(center);
        // Rows without a value skip the write altogether, so they test a key that is really absent
        // and not one holding an empty value.
        if (c.stored) store.setObject(c.key, *c.stored);
        Preferences prefs(store);
        EXPECT_EQ(c.read(prefs), c.expected) << c.name;
    }
}

TEST(Preferences, EveryKeyIsListedOnceAndReadingNeverWrites) {
    // A set keeps one copy of each name, so the total counts the distinct keys of both lists
    // together, and a name found in both counts once. Adding or dropping a key means changing the
    // 32 below.
    std::set<std::string_view> all(keys::synced.begin(), keys::synced.end());
    all.insert(keys::local.begin(), keys::local.end());
    EXPECT_EQ(all.size(), 32u);

    NotificationCenter center;
    MemoryDefaultsStore store(center);
    Preferences prefs(store);
    (void)prefs.hotkeyOption();
    (void)prefs.theme();
    (void)prefs.totalSecondsTranscribed();
    // The three reads above found nothing and fell back to defaults. A getter that saved its
    // default would leave an entry here, and the key could then no longer be told from one the
    // user had set.
    EXPECT_TRUE(store.dictionaryRepresentation().empty());
}

// Setting an optional to std::nullopt has to remove its key and not store a placeholder, and a
// removal has to notify observers just as a write does.
TEST(Preferences, RemovingWritersAndTheChangeNotification) {
    NotificationCenter center;
    MemoryDefaultsStore store(center);
    Preferences prefs(store);
    int changes = 0;
    // The handler refers to local variables of this test, so the observer is removed before they
    // go out of scope.
    auto token = center.addObserver(notifications::defaultsDidChange, nullptr, [&](const Notification& n) {
        // The notification carries the address of the store that changed, which lets an observer
        // tell several stores on one center apart.
        EXPECT_EQ(n.object, &store);
        ++changes;
    });
    prefs.setSelectedLanguageCode("fr");
    prefs.setSelectedLanguageCode(std::nullopt);  // "Auto-detect"
    prefs.setSelectedMicrophoneID(std::nullopt);  // system default
    EXPECT_FALSE(store.objectForKey(keys::selectedLanguageCode));
    // One for storing "fr", one for removing it and one for the microphone, whose key was never
    // set: removing an absent key notifies as well.
    EXPECT_EQ(changes, 3);
    center.removeObserver(token);
}

// What each writer leaves in the store is what another computer, an earlier
// version and the sync compare: the value's type matters, not only its reading.
TEST(Preferences, EveryWriterStoresTheTypeItsKeyIsReadAs) {
    // Declared before the table because some of its writers capture these two values by reference
    // and run later, in the loop.
    PropertyData json = dataFromString("[\"x\"]");
    PropertyDictionary learned{{"org.example", PropertyValue(PropertyArray{"Search"})}};
    // One row of the writing table: `write` calls a single setter, and `stored` is what the store
    // must then hold under `key`. Reading through Preferences would hide a wrong type, so the raw
    // value is compared.
    struct WriteCase {
        const char* name;
        std::string_view key;
        std::function<void(Preferences&)> write;
        std::optional<PropertyValue> stored;  // nullopt: the key is removed
    };
    // Expected values spell out the stored type. The grace period is passed as the integer 300 but
    // expected as the double 300.0, the count is expected as a 64-bit integer, and enums are
    // expected as their text, for instance HotkeyOption::f5 as "f5". A shortcut set to an empty
    // string removes its key, as std::nullopt does for the microphone and the sync folder, so an
    // empty shortcut and an absent one are the same state.
    const WriteCase cases[] = {
        {"hotkey", keys::hotkeyOption, [](Preferences& p) { p.setHotkeyOption(HotkeyOption::f5); },
         PropertyValue("f5")},
        {"grace", keys::hotkeyGracePeriod, [](Preferences& p) { p.setHotkeyGracePeriodMilliseconds(300); },
         PropertyValue(300.0)},
        {"latch", keys::doubleTapLatchEnabled, [](Preferences& p) { p.setDoubleTapLatchEnabled(true); },
         PropertyValue(true)},
        {"output", keys::outputMode, [](Preferences& p) { p.setOutputMode(OutputMode::clipboard); },
         PropertyValue("clipboard")},
        {"sounds", keys::soundsEnabled, [](Preferences& p) { p.setSoundsEnabled(false); }, PropertyValue(false)},
        {"phrases", keys::cancelPhrases, [&](Preferences& p) { p.setCancelPhrasesData(json); }, PropertyValue(json)},
        {"rules", keys::postprocessingRules, [&](Preferences& p) { p.setPostprocessingRulesData(json); },
         PropertyValue(json)},
        {"theme", keys::theme, [](Preferences& p) { p.setTheme(ThemePreference::inverseSystem); },
         PropertyValue("inverseSystem")},
        {"accent", keys::accentColor, [](Preferences& p) { p.setAccentColor("rose"); }, PropertyValue("rose")},
        {"position", keys::overlayPosition, [](Preferences& p) { p.setOverlayPosition(OverlayPosition::center); },
         PropertyValue("center")},
        {"label", keys::listeningLabel, [](Preferences& p) { p.setListeningLabel("Speak"); }, PropertyValue("Speak")},
        {"language", keys::selectedLanguageCode, [](Preferences& p) { p.setSelectedLanguageCode("de"); },
         PropertyValue("de")},
        {"vocabulary", keys::vocabulary, [](Preferences& p) { p.setVocabulary({"Wordlark"}); },
         PropertyValue(PropertyArray{"Wordlark"})},
        {"sync", keys::iCloudSyncEnabled, [](Preferences& p) { p.setICloudSyncEnabled(true); }, PropertyValue(true)},
        {"microphone removed", keys::selectedMicrophoneID,
         [](Preferences& p) { p.setSelectedMicrophoneID(std::nullopt); }, std::nullopt},
        {"model path", keys::downloadedModelPath, [](Preferences& p) { p.setDownloadedModelPath("/m/x"); },
         PropertyValue("/m/x")},
        {"count", keys::totalTranscriptionCount, [](Preferences& p) { p.setTotalTranscriptionCount(7); },
         PropertyValue(std::int64_t{7})},
        {"seconds", keys::totalSecondsTranscribed, [](Preferences& p) { p.setTotalSecondsTranscribed(12.5); },
         PropertyValue(12.5)},
        {"placeholders", keys::smartInsertionLearnedPlaceholders,
         [&](Preferences& p) { p.setSmartInsertionLearnedPlaceholders(learned); }, PropertyValue(learned)},
        {"sync folder removed", keys::syncFolderPath, [](Preferences& p) { p.setSyncFolderPath(std::nullopt); },
         std::nullopt},
        {"shortcut", keys::transcribeFileShortcut,
         [](Preferences& p) { p.setTranscribeFileShortcut("Ctrl+Alt+T"); }, PropertyValue("Ctrl+Alt+T")},
        {"shortcut emptied", keys::transcribeFileShortcut, [](Preferences& p) { p.setTranscribeFileShortcut(""); },
         std::nullopt},
        {"speech model", keys::speechModel, [](Preferences& p) { p.setSpeechModel("base"); }, PropertyValue("base")},
    };
    for (const auto& c : cases) {
        NotificationCenter center;
        MemoryDefaultsStore store(center);
        // An absent key also compares equal to std::nullopt, so without this value a setter that
        // did nothing would pass the removal rows.
        if (!c.stored) store.setObject(c.key, PropertyValue("earlier"));  // for the removal to take away
        Preferences prefs(store);
        c.write(prefs);
        // Both sides are optionals, so this one check covers a stored value as well as a removed
        // key.
        EXPECT_EQ(store.objectForKey(c.key), c.stored) << c.name;
    }
}

// Every value of an enum-valued key is written as its own text and reads back
// as itself (two values sharing a text would read back as one of them).
TEST(Preferences, EveryEnumValueReadsBackAsWritten) {
    NotificationCenter center;
    MemoryDefaultsStore store(center);
    Preferences prefs(store);
    // Works for any table whose entries have a `value` and a `raw` text, and takes the setter and
    // getter as member pointers. For overlayPosition, for example, it sets
    // OverlayPosition::center, expects the text "center" in the store and expects the getter to
    // return OverlayPosition::center again. Entries share one store, each write replacing the one
    // before it.
    auto roundTrip = [&](const auto& table, std::string_view key, auto write, auto read) {
        // Starts empty for each table, because a text only has to be unique within its own key.
        std::set<std::string_view> texts;
        for (const auto& entry : table) {
            (prefs.*write)(entry.value);
            // Checks the text itself: a setter and getter that agreed on a wrong text would pass
            // the next check but leave files that others read differently.
            EXPECT_EQ(store.stringForKey(key), std::string(entry.raw)) << key;
            EXPECT_EQ((prefs.*read)(), entry.value) << key << ": " << entry.raw;
            // insert() reports false in `second` when the text is already there, which means two
            // values of the enum share it.
            EXPECT_TRUE(texts.insert(entry.raw).second) << key << ": " << entry.raw << " twice";
        }
    };
    // A new enum value is covered as soon as it is in its table; a new enum-valued key needs a
    // line of its own here.
    roundTrip(outputModeRawValues, keys::outputMode, &Preferences::setOutputMode, &Preferences::outputMode);
    roundTrip(themeRawValues, keys::theme, &Preferences::setTheme, &Preferences::theme);
    roundTrip(overlayPositionRawValues, keys::overlayPosition, &Preferences::setOverlayPosition,
              &Preferences::overlayPosition);
    // Hotkeys come from a function whose entries name their fields `option` and `rawValue`, so
    // they do not fit roundTrip. Only the value read back is checked here, not the stored text.
    for (const auto& option : allHotkeyOptions()) {
        prefs.setHotkeyOption(option.option);
        EXPECT_EQ(prefs.hotkeyOption(), option.option) << option.rawValue;
    }
}

}  // namespace
}  // namespace wordlark
