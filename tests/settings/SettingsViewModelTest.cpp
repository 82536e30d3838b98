/*
 * Exercises the settings view model without a real window, mostly by calling a setter and then
 * checking both what the model shows and what reached the preference store. Values put into the
 * store before open() are what the model starts from; for changes from outside or from sync, the
 * tests run the virtual dispatcher until idle before they look. Store, preferences, sync service
 * and fakes come from the shared fixture, while the key source and sync direction tests build a
 * model per case. The speech model test joins real services to a fake engine, media reader and
 * downloader.
 */
#include "settings/SettingsViewModel.h"

#include "common/Texts.h"
#include "settings/SettingsFakes.h"
#include "support/FakeMediaReader.h"
#include "support/FakeModelDownloader.h"
#include "support/FakeSpeechEngine.h"
#include "support/FakeWorkspace.h"
#include "support/TempDir.h"
#include "text/CancelPhrases.h"
#include "text/PostprocessingRule.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

namespace wordlark {
namespace {

using testing::FakeWorkspace;
using testing::SettingsFixture;

// All keys go through one open model, so the step from "f15" to "rightOption" also proves that a
// footer shown earlier goes away again.
TEST_F(SettingsFixture, HotkeySectionFooterFollowsTheChosenKey) {
    struct Case {
        const char* key;
        // nullopt means no footer at all, which is different from a footer with empty text.
        std::optional<std::string_view> footer;
    };
    const Case cases[] = {
        {"fn", settingsui::globeKeyFooter},
        {"f5", settingsui::functionKeyFooter},
        {"f15", settingsui::functionKeyFooter},
        {"rightOption", std::nullopt},
        {"leftControl", std::nullopt},
    };
    auto& model = open();
    for (auto& c : cases) {
        model.setHotkeyOption(c.key);
        EXPECT_EQ(store.stringForKey(keys::hotkeyOption), c.key);
        // The expected text is copied into an optional string, the form hotkeyFooter() is compared
        // in, and a missing footer stays nullopt on the way.
        std::optional<std::string> expected;
        if (c.footer) expected = std::string(*c.footer);
        EXPECT_EQ(model.hotkeyFooter(), expected) << c.key;
    }
    // A value no option has changes nothing.
    model.setHotkeyOption("capsLock");
    // "leftControl" is the last key of the table above, so this expectation depends on the order
    // of the cases: a row added at the end changes the value to expect here.
    EXPECT_EQ(model.hotkeyOption(), "leftControl");
}

// A slider position between steps is brought to a whole step, and one outside the range to its
// nearest end: 349 becomes 300, 1250 becomes 1000 and -40 becomes 0.
TEST_F(SettingsFixture, GracePeriodSliderShowsAndStoresWholeSteps) {
    struct Case {
        double moved;
        double stored;
        const char* shown;
    };
    const Case cases[] = {{300, 300, "300 ms"}, {349, 300, "300 ms"}, {0, 0, "0 ms"}, {1250, 1000, "1000 ms"}, {-40, 0, "0 ms"}};
    auto& model = open();
    for (auto& c : cases) {
        model.setHotkeyGracePeriod(c.moved);
        EXPECT_EQ(model.gracePeriodText(), c.shown) << c.moved;
        // Compares the stored number itself. The text alone could look right while the unrounded
        // position, such as 349, had been saved.
        EXPECT_EQ(store.objectForKey(keys::hotkeyGracePeriod), PropertyValue(c.stored)) << c.moved;
    }
}

// The first half seeds some keys and leaves others unset, so it checks stored values and defaults
// together. The second half checks that a setter has written by the time it returns, as the
// dispatcher is not run in between.
TEST_F(SettingsFixture, ControlsReadTheStoreAtCreationAndWriteAtOnce) {
    store.setString(keys::outputMode, "clipboard");
    store.setString(keys::theme, "bogus");  // unknown theme reads as "system"
    store.setDouble(keys::hotkeyGracePeriod, 200);
    auto& model = open();
    EXPECT_EQ(model.outputMode(), "clipboard");
    EXPECT_EQ(model.overlayColorScheme(), "system");
    // Position, accent color, smart insertion and cancel phrases were not seeded above, so these
    // expectations pin their defaults.
    EXPECT_EQ(model.overlayPosition(), "topCenter");
    EXPECT_EQ(model.accentColorID(), "indigo");
    EXPECT_EQ(model.gracePeriodText(), "200 ms");
    EXPECT_TRUE(model.smartInsertion());
    EXPECT_EQ(model.cancelPhrasesText(), "scratch that, cancel that, discard that");

    model.setOutputMode("insert");
    model.setOverlayColorScheme("inverseSystem");
    model.setAccentColorID("aurora");
    model.setOverlayPosition("bottomRight");
    model.setSoundsEnabled(false);
    model.setDoubleTapLatchEnabled(true);
    model.setFilterWhisperAnnotations(true);
    // Read back through the typed preferences, which also proves that the strings the pickers hand
    // over are ones the enums can be read from.
    EXPECT_EQ(preferences.outputMode(), OutputMode::insert);
    EXPECT_EQ(preferences.theme(), ThemePreference::inverseSystem);
    EXPECT_EQ(preferences.accentColor(), "aurora");
    EXPECT_EQ(preferences.overlayPosition(), OverlayPosition::bottomRight);
    EXPECT_FALSE(preferences.soundsEnabled());
    EXPECT_TRUE(preferences.doubleTapLatchEnabled());
    EXPECT_TRUE(preferences.filterWhisperAnnotations());
}

// A picker offers each value its preference can hold once, in the order of
// the enum's table, and picking one stores exactly that value.
TEST_F(SettingsFixture, EachEnumPickerOffersEveryStoredValueOnceAndStoresThePick) {
    // Collects the raw strings in table order. The order has to survive, because the comparison at
    // the end of the test depends on it.
    auto texts = [](const auto& table) {
        std::vector<std::string_view> out;
        for (const auto& entry : table) out.push_back(entry.raw);
        return out;
    };
    struct Case {
        const char* name;
        const std::vector<settingsui::Choice>& offered;
        std::vector<std::string_view> storable;
        // A pointer to the setter lets one loop drive three different pickers. A new enum picker
        // needs just another row, as long as its setter takes a string.
        void (SettingsViewModel::*pick)(const std::string&);
        std::string_view key;
    };
    const Case cases[] = {
        {"output mode", settingsui::outputModeChoices(), texts(outputModeRawValues), &SettingsViewModel::setOutputMode,
         keys::outputMode},
        {"color scheme", settingsui::colorSchemeChoices(), texts(themeRawValues),
         &SettingsViewModel::setOverlayColorScheme, keys::theme},
        {"position", settingsui::positionChoices(), texts(overlayPositionRawValues),
         &SettingsViewModel::setOverlayPosition, keys::overlayPosition},
    };
    auto& model = open(1);
    for (const auto& c : cases) {
        std::vector<std::string_view> offered;
        for (const auto& choice : c.offered) {
            offered.push_back(choice.value);
            (model.*c.pick)(std::string(choice.value));
            // Checked after each pick and not once at the end: a choice the setter refused would
            // leave the previous value in the store and fail here.
            EXPECT_EQ(store.stringForKey(c.key), std::string(choice.value)) << c.name;
        }
        // Comparing whole lists catches a missing value, a value offered twice and a changed order
        // in one go.
        EXPECT_EQ(offered, c.storable) << c.name;
    }
}

// Whether a reset is possible depends on the text differing from the default: it is refused at
// first, offered after "Go", and gone again once the default is back.
TEST_F(SettingsFixture, ListeningLabelResetsToTheDefaultText) {
    auto& model = open(1);
    EXPECT_FALSE(model.canResetListeningLabel());
    model.setListeningLabel("Go");
    EXPECT_EQ(preferences.listeningLabel(), "Go");
    EXPECT_TRUE(model.canResetListeningLabel());
    model.resetListeningLabel();
    // Reads the store and not the model, so a reset that changed just the shown text would fail.
    EXPECT_EQ(store.stringForKey(keys::listeningLabel), "Talk to type");
    EXPECT_FALSE(model.canResetListeningLabel());
}

TEST_F(SettingsFixture, ReturnInTheThirdRuleInsertsAnEmptyFourthRuleAndFocusesIt) {
    auto& model = open(2);
    // A copy, because the insertion changes the model's own list and the old ids and positions are
    // needed for comparison afterwards.
    auto before = model.postprocessingRules();
    ASSERT_GE(before.size(), 3u);
    model.insertRuleAfter(before[2].id);

    auto& rules = model.postprocessingRules();
    // The new rule goes in at index 3, right behind index 2, and what used to be at index 3 moves
    // to index 4.
    ASSERT_EQ(rules.size(), before.size() + 1);
    EXPECT_EQ(rules[3].phrase, "");
    EXPECT_EQ(rules[3].replacement, "");
    EXPECT_TRUE(rules[3].enabled);
    EXPECT_EQ(rules[4], before[3]);
    EXPECT_EQ(loadRules(preferences), rules);  // saved at once
    // Focus is handed over in two steps. The model first names the rule to scroll to, and the view
    // reports back with didScrollToRule() once the row can take the focus.
    EXPECT_EQ(model.scrollToRuleID(), rules[3].id);

    // The list has scrolled: focus moves to the new phrase field.
    model.didScrollToRule();
    EXPECT_EQ(model.focusedRuleID(), rules[3].id);
    // The scroll request is used up by the report, so the same scroll is not asked for a second
    // time.
    EXPECT_EQ(model.scrollToRuleID(), std::nullopt);
}

TEST_F(SettingsFixture, EveryRuleEditSavesTheWholeList) {
    auto& model = open(2);
    model.addRule();
    // addRule() appends, so the last rule is the new one. Its id is kept because the edits below
    // address rules by id and not by position.
    auto added = model.postprocessingRules().back().id;
    EXPECT_EQ(model.scrollToRuleID(), added);
    model.setRulePhrase(added, "smiley");
    model.setRuleReplacement(added, ":)");
    model.setRuleEnabled(added, false);
    auto stored = loadRules(preferences);
    // Compares the whole rule as loaded from the preferences: the three edits have to add up in
    // one saved rule that still has the id it was given when added.
    EXPECT_EQ(stored.back(), (PostprocessingRule{added, "smiley", ":)", false}));

    auto first = model.postprocessingRules().front().id;
    model.deleteRule(first);
    // One rule was added and one deleted, so the count is back to that of the defaults. The count
    // cannot tell which rule went, hence the check of the first id below.
    EXPECT_EQ(loadRules(preferences).size(), defaultRules().size());
    EXPECT_NE(loadRules(preferences).front().id, first);

    // A reset takes two calls: the request just raises the confirmation, and the answer decides.
    // Answering false must leave the edited list in the store.
    model.requestRulesReset();
    EXPECT_TRUE(model.showResetConfirmation());
    model.answerRulesReset(false);
    EXPECT_EQ(loadRules(preferences).back().phrase, "smiley");
    model.requestRulesReset();
    model.answerRulesReset(true);
    EXPECT_FALSE(model.showResetConfirmation());
    EXPECT_EQ(loadRules(preferences), defaultRules());
    EXPECT_EQ(model.postprocessingRules(), defaultRules());
}

TEST_F(SettingsFixture, RulesCannotBeEditedWhileReplacingIsOff) {
    auto& model = open(2);
    model.setPostprocessingEnabled(false);
    EXPECT_FALSE(preferences.postprocessingEnabled());
    // The id belongs to an existing rule, so the edits below are turned down because replacing is
    // off and not because the rule is unknown.
    auto id = model.postprocessingRules().front().id;
    model.setRulePhrase(id, "changed");
    model.setRuleEnabled(id, false);
    model.insertRuleAfter(id);
    model.addRule();
    model.deleteRule(id);
    model.requestRulesReset();
    EXPECT_FALSE(model.showResetConfirmation());
    EXPECT_EQ(model.postprocessingRules(), defaultRules());
    // The key must be absent, which is stricter than holding the defaults: a refused edit that
    // still saved an unchanged list would fail here.
    EXPECT_FALSE(store.objectForKey(keys::postprocessingRules).has_value());
}

TEST_F(SettingsFixture, CancelPhraseEditorSavesEveryKeystrokeAndResets) {
    auto& model = open(2);
    std::string typed;
    // Hands over each longer beginning of the text, as typing would, so half-finished states such
    // as "oops," and "oops,\n" are saved too.
    for (char c : std::string("oops,\nnever mind")) {
        typed += c;
        model.setCancelPhrasesText(typed);
        // The expected list comes from the same parser the application has, so this checks that
        // saving keeps up with typing, not how the text is split.
        EXPECT_EQ(loadCancelPhrases(preferences), parseCancelPhrasesText(typed)) << typed;
    }
    // The field keeps the line break as typed, although what is saved is a list of phrases.
    EXPECT_EQ(model.cancelPhrasesText(), "oops,\nnever mind");

    model.requestCancelPhrasesReset();
    EXPECT_TRUE(model.showCancelPhrasesResetConfirmation());
    model.answerCancelPhrasesReset(true);
    EXPECT_FALSE(model.showCancelPhrasesResetConfirmation());
    EXPECT_EQ(model.cancelPhrasesText(), "scratch that, cancel that, discard that");
    EXPECT_EQ(loadCancelPhrases(preferences), defaultCancelPhrases());
}

// The steps run in order on one model, and each expected list builds on the one the step before it
// left behind. Inserting or moving a step means adjusting those after it.
TEST_F(SettingsFixture, VocabularyWordsAreAddedTrimmedOnceAndRemoved) {
    auto& model = open(2);
    EXPECT_TRUE(model.vocabulary().empty());
    using Words = std::vector<std::string>;
    struct Step {
        const char* name;
        // For the two removals the lambda returns a fixed value, so there the list checks in the
        // loop decide.
        std::function<bool()> act;  // whether the list changed
        bool changes;
        Words expected;
    } steps[] = {
        {"add trimmed", [&] { return model.addVocabularyWord(" Kubernetes\t"); }, true, {"Kubernetes"}},
        {"add a phrase", [&] { return model.addVocabularyWord("Jane Doe"); }, true, {"Kubernetes", "Jane Doe"}},
        {"add again", [&] { return model.addVocabularyWord("Kubernetes "); }, false, {"Kubernetes", "Jane Doe"}},
        {"add blank", [&] { return model.addVocabularyWord("  "); }, false, {"Kubernetes", "Jane Doe"}},
        {"another case is another word", [&] { return model.addVocabularyWord("kubernetes"); }, true,
         {"Kubernetes", "Jane Doe", "kubernetes"}},
        {"remove", [&] { model.removeVocabularyWord("Kubernetes"); return true; }, true, {"Jane Doe", "kubernetes"}},
        {"remove a word not there", [&] { model.removeVocabularyWord("gRPC"); return false; }, false,
         {"Jane Doe", "kubernetes"}},
    };
    for (auto& step : steps) {
        EXPECT_EQ(step.act(), step.changes) << step.name;
        EXPECT_EQ(model.vocabulary(), step.expected) << step.name;
        EXPECT_EQ(preferences.vocabulary(), step.expected) << step.name;
        // The raw stored value is looked at as well, because preferences.vocabulary() alone would
        // not show in which form the words are kept.
        auto stored = store.objectForKey(keys::vocabulary);
        ASSERT_TRUE(stored && stored->isArray()) << step.name << ": stored as a list of strings";
    }
    model.removeVocabularyWord("Jane Doe");
    model.removeVocabularyWord("kubernetes");
    // Removing the last word has to leave an empty array in the store; an absent key would not
    // compare equal.
    EXPECT_EQ(store.objectForKey(keys::vocabulary), PropertyValue(PropertyArray{})) << "an emptied list stays a list";
}

TEST_F(SettingsFixture, VocabularyIsSyncedBothWays) {
    // The switch is stored before sync.start(), and the dispatcher then runs once so that start-up
    // work is finished before the first word is added.
    store.setBool(keys::iCloudSyncEnabled, true);
    sync.start();
    dispatcher.runUntilIdle();
    auto& model = open(2);
    model.addVocabularyWord("Kubernetes");
    // Lets the local change travel to the cloud store before it is checked there.
    dispatcher.runUntilIdle();
    EXPECT_EQ(cloud.objectForKey(keys::vocabulary), PropertyValue(PropertyArray{"Kubernetes"}));

    // The remote side sends the whole list and not just the new word, and the open model must show
    // that list without being reopened.
    cloud.simulateRemoteChange({{"vocabulary", PropertyValue(PropertyArray{"Kubernetes", "gRPC"})}});
    dispatcher.runUntilIdle();
    EXPECT_EQ(model.vocabulary(), (std::vector<std::string>{"Kubernetes", "gRPC"}));
}

TEST_F(SettingsFixture, ShowSettingsWhileOpenSwitchesTabsOnTheSameWindow) {
    auto& model = open(0);
    EXPECT_EQ(model.selectedTab(), 0);
    controller.showSettings(2);
    dispatcher.runUntilIdle();
    // The same address proves the view model was kept and not rebuilt, so the reference taken at
    // the start is still good.
    EXPECT_EQ(controller.viewModel(), &model);
    EXPECT_EQ(model.selectedTab(), 2);
    EXPECT_EQ(factory.windowsMade, 1);
    // Two calls in total: one from opening the window and one from showSettings(2), while a single
    // window was made.
    EXPECT_EQ(factory.bringToFrontCalls, 2);
    // A notice without a tab leaves the tab alone.
    center.post(notifications::openSettingsTab);
    dispatcher.runUntilIdle();
    EXPECT_EQ(model.selectedTab(), 2);
}

TEST_F(SettingsFixture, ValuesReloadWhenRemoteChangesHaveBeenApplied) {
    store.setBool(keys::iCloudSyncEnabled, true);
    sync.start();
    dispatcher.runUntilIdle();
    auto& model = open();
    // The phrases arrive in their encoded form, as they are stored, and the model has to decode
    // them before showing "abort".
    cloud.simulateRemoteChange({{"listeningLabel", PropertyValue("Speak")},
                                {"hotkeyOption", PropertyValue("f5")},
                                {"cancelPhrases", PropertyValue(*encodeCancelPhrases({"abort"}))}});
    dispatcher.runUntilIdle();
    EXPECT_EQ(model.listeningLabel(), "Speak");
    EXPECT_EQ(model.hotkeyOption(), "f5");
    EXPECT_EQ(model.cancelPhrasesText(), "abort");
}

// A change made from outside while the window is open (wordlarkctl
// defaults write, an editor: the file store posts defaults-changed) shows at
// once; the window's own writes read back as what it shows, so a field
// being typed in keeps its text.
TEST_F(SettingsFixture, ValuesFollowChangesMadeFromOutside) {
    auto& model = open();
    store.setString(keys::hotkeyOption.name, "f5");
    store.setBool(keys::soundsEnabled.name, false);
    store.setString(keys::listeningLabel.name, "Speak");
    store.setObject(keys::cancelPhrases.name, PropertyValue(*encodeCancelPhrases({"abort"})));
    // The model picks up outside writes when the queued notices are handled, so nothing is checked
    // before this run.
    dispatcher.runUntilIdle();
    EXPECT_EQ(model.hotkeyOption(), "f5");
    EXPECT_FALSE(model.soundsEnabled());
    EXPECT_EQ(model.listeningLabel(), "Speak");
    EXPECT_EQ(model.cancelPhrasesText(), "abort");

    struct Case {
        const char* typed;  // the field's text after a keystroke
    };
    // Texts caught in the middle of typing. The saved list holds phrases and not the separators
    // around them, so refilling the field from it would eat a comma or space the user has just
    // typed.
    const Case phrases[] = {{"abort,"}, {"abort, "}, {"abort, n"}, {", abort"}};
    for (const auto& c : phrases) {
        model.setCancelPhrasesText(c.typed);
        // This is the moment the field's own write comes back as a change notice and could
        // overwrite what is being typed.
        dispatcher.runUntilIdle();
        EXPECT_EQ(model.cancelPhrasesText(), c.typed);
    }
    // An empty or blank label has to stay as typed too. If the default text came back here, the
    // field could not be cleared to type a new label.
    const Case labels[] = {{""}, {" "}, {"Hö"}};
    for (const auto& c : labels) {
        model.setListeningLabel(c.typed);
        dispatcher.runUntilIdle();
        EXPECT_EQ(model.listeningLabel(), c.typed);
    }
    // Removed from outside: the default shows again.
    store.setObject(keys::listeningLabel.name, std::nullopt);
    dispatcher.runUntilIdle();
    EXPECT_EQ(model.listeningLabel(), std::string(kDefaultListeningLabel));
}

TEST_F(SettingsFixture, LoginItemFailureFlipsTheSwitchBack) {
    auto& model = open();
    EXPECT_FALSE(model.launchAtLogin());
    model.setLaunchAtLogin(true);
    EXPECT_TRUE(model.launchAtLogin());
    EXPECT_TRUE(loginItem.enabled);

    // From here on the fake refuses changes. The switch is asked to go off but has to show the
    // real state, which is still on.
    loginItem.failChanges = true;
    model.setLaunchAtLogin(false);
    EXPECT_TRUE(model.launchAtLogin());
    // Both requests were recorded, so the second one really reached the login item and was not
    // dropped before it.
    EXPECT_EQ(loginItem.requests, (std::vector<bool>{true, false}));
}

TEST_F(SettingsFixture, TheShortcutGoesToItsBackend) {
    shortcuts.shortcuts["showTranscribeFile"] = "Ctrl+Alt+T";
    auto& model = open();
    EXPECT_EQ(model.transcribeFileShortcut(), "Ctrl+Alt+T");
    model.setTranscribeFileShortcut("Meta+F9");
    EXPECT_EQ(shortcuts.shortcut("showTranscribeFile"), "Meta+F9");
    // An empty text clears the shortcut: the backend then reports none at all instead of an empty
    // one.
    model.setTranscribeFileShortcut("");
    EXPECT_EQ(shortcuts.shortcut("showTranscribeFile"), std::nullopt);
}

// Where the desktop keeps the keyboard to itself no shortcut could fire: the
// recorder says why and records nothing, and the keys stored earlier (on an
// X11 session, or synced from another computer) stay as they are.
TEST_F(SettingsFixture, TheShortcutIsNotRecordedWhereItCouldNeverFire) {
    shortcuts.shortcuts["showTranscribeFile"] = "Ctrl+Alt+T";
    shortcuts.fires = false;
    auto& model = open();
    // Asserted, not just expected, because the next line dereferences the optional.
    ASSERT_TRUE(model.transcribeFileShortcutUnavailableReason());
    EXPECT_NE(model.transcribeFileShortcutUnavailableReason()->find("could never fire"), std::string::npos);
    EXPECT_EQ(model.transcribeFileShortcut(), "Ctrl+Alt+T");
    // Recording other keys and clearing them are both refused; either one would lose the stored
    // shortcut.
    model.setTranscribeFileShortcut("Meta+F9");
    model.setTranscribeFileShortcut("");
    EXPECT_EQ(shortcuts.shortcut("showTranscribeFile"), "Ctrl+Alt+T");
    EXPECT_EQ(model.transcribeFileShortcut(), "Ctrl+Alt+T");

    shortcuts.fires = true;
    // The same model gives a different answer once the backend can fire, so the reason follows the
    // backend's present state and is not fixed when the window opens.
    EXPECT_EQ(model.transcribeFileShortcutUnavailableReason(), std::nullopt);
}

// The row beside the push-to-talk key names this session's key source and
// says how to set it up; where the desktop's own key binding is the key, it
// leads to the help page's section on binding one, which must exist.
TEST_F(SettingsFixture, KeySourceRowSaysWhereTheKeyComesFromAndHowToSetItUp) {
    struct Case {
        const char* name;
        KeySource source;
        const char* shown;
        const char* setupMentions;
        bool leadsToKeyBindingHelp;
    };
    const Case cases[] = {
        {"X11 session", KeySource::x11, "X11 keys", "Nothing to set up", false},
        {"Wayland, keyboards readable", KeySource::evdev, "Input devices (evdev)", "“input” group", false},
        {"Wayland, keyboards kept by the compositor", KeySource::controlInterface, "Your desktop’s key binding",
         "“wordlarkctl dictation start” when pressed", true},
    };
    for (const auto& c : cases) {
        // A fresh workspace per case, so the list of opened addresses holds exactly the one opened
        // in that case.
        FakeWorkspace workspace;
        // The key source is handed in at construction, so each case needs a model of its own in
        // place of the one open() gives.
        SettingsViewModel model(
            {dispatcher.mainQueue(), center, store, sync, loginItem, updater, shortcuts, c.source, &workspace}, 0);
        const auto keys = model.keySource();
        const std::string setup = localizedText(keys.setup);
        EXPECT_EQ(localizedText(keys.name), c.shown) << c.name;
        EXPECT_NE(setup.find(c.setupMentions), std::string::npos) << c.name << ": " << setup;
        EXPECT_EQ(keys.needsKeyBinding, c.leadsToKeyBindingHelp) << c.name;
        // Compares "is mentioned" with the flag, so it works both ways: the command and the help
        // section must be named for the desktop's key binding and must not appear for the other
        // two sources.
        EXPECT_EQ(setup.find("wordlarkctl") != std::string::npos, c.leadsToKeyBindingHelp) << c.name;
        EXPECT_EQ(setup.find("“Key bindings on Wayland”") != std::string::npos, c.leadsToKeyBindingHelp) << c.name;
        model.showKeyBindingHelp();
        EXPECT_EQ(workspace.openedURLs, std::vector<std::string>{helpPages::keyBindings}) << c.name;
    }
    // Reads the real help page from the source tree, so renaming the heading or its id there fails
    // this test. If the page cannot be opened the text stays empty and the search fails as well.
    std::ifstream page(std::string(WORDLARK_SOURCE_DIR) + "/resources/help/permissions.html");
    std::stringstream html;
    html << page.rdbuf();
    EXPECT_NE(html.str().find(R"(<h2 id="key-bindings">Key bindings on Wayland</h2>)"), std::string::npos);
}

// --- The sync switch ---------------------------------------------------------

TEST_F(SettingsFixture, SyncSwitchWithoutASyncedFolderShowsTheAlertAndTurnsBackOff) {
    cloud.available = false;
    auto& model = open();
    model.setICloudSyncEnabled(true);
    EXPECT_TRUE(model.showICloudUnavailableAlert());
    EXPECT_FALSE(model.iCloudSyncEnabled());
    // Turning back off is written down: the store holds an explicit false, not a missing key.
    EXPECT_EQ(store.objectForKey(keys::iCloudSyncEnabled), PropertyValue(false));
    EXPECT_FALSE(sync.isObserving());
    model.dismissICloudUnavailableAlert();
    EXPECT_FALSE(model.showICloudUnavailableAlert());
}

TEST_F(SettingsFixture, SyncSwitchWithAnEmptyStorePushesAndObserves) {
    preferences.setListeningLabel("Mine");
    auto& model = open();
    model.setICloudSyncEnabled(true);
    // The cloud store holds no settings yet, so there is nothing to choose between and sync starts
    // without asking.
    EXPECT_FALSE(model.showICloudDirectionPrompt());
    EXPECT_TRUE(preferences.iCloudSyncEnabled());
    EXPECT_TRUE(sync.isObserving());
    EXPECT_EQ(cloud.objectForKey(keys::listeningLabel), PropertyValue("Mine"));

    model.setICloudSyncEnabled(false);
    EXPECT_FALSE(preferences.iCloudSyncEnabled());
    EXPECT_FALSE(sync.isObserving());
    EXPECT_EQ(cloud.objectForKey(keys::listeningLabel), PropertyValue("Mine"));  // nothing removed
}

TEST_F(SettingsFixture, SyncSwitchWithSettingsInTheStoreAsksWhichSideWins) {
    struct Case {
        const char* name;
        SyncDirectionChoice choice;
        bool enabled;
        const char* localLabel;
        const char* cloudLabel;
    };
    const Case cases[] = {
        {"use synced", SyncDirectionChoice::useCloudSettings, true, "Theirs", "Theirs"},
        {"replace synced", SyncDirectionChoice::replaceCloudSettings, true, "Mine", "Mine"},
        {"cancel", SyncDirectionChoice::cancel, false, "Mine", "Theirs"},
    };
    // Each case gets its own stores, service and model, because an answer changes both sides and
    // would spoil the start of the next case. The clock and notification center come first since
    // the others refer to them and must be destroyed before them.
    for (auto& c : cases) {
        testing::VirtualDispatcher clock;
        NotificationCenter notes;
        MemoryDefaultsStore local{notes};
        testing::MemoryCloudStore remote{notes};
        iCloudSyncService service{clock.mainQueue(), notes, local, remote, log};
        SettingsViewModel model({clock.mainQueue(), notes, local, service, loginItem, updater, shortcuts}, 0);
        Preferences(local).setListeningLabel("Mine");
        // The label was written after the model had been created, so the model is told to read it
        // again before the switch is touched.
        model.reloadFromStore();
        // A setting already on the remote side is what makes the switch ask, unlike in the test
        // before this one.
        remote.setObject(keys::listeningLabel, PropertyValue("Theirs"));

        model.setICloudSyncEnabled(true);
        EXPECT_TRUE(model.showICloudDirectionPrompt()) << c.name;
        EXPECT_FALSE(Preferences(local).iCloudSyncEnabled()) << c.name;  // nothing happens before the answer
        // The store still says sync is off at this point, so a plain reload after this write would
        // flip the switch back and close the question.
        local.setBool(keys::soundsEnabled, false);  // a write from outside meanwhile
        clock.runUntilIdle();
        EXPECT_TRUE(model.iCloudSyncEnabled()) << c.name << ": the switch waits for the answer";
        EXPECT_TRUE(model.showICloudDirectionPrompt()) << c.name;
        model.chooseSyncDirection(c.choice);
        clock.runUntilIdle();
        EXPECT_FALSE(model.showICloudDirectionPrompt()) << c.name;
        EXPECT_EQ(model.iCloudSyncEnabled(), c.enabled) << c.name;
        EXPECT_EQ(Preferences(local).iCloudSyncEnabled(), c.enabled) << c.name;
        EXPECT_EQ(service.isObserving(), c.enabled) << c.name;
        // Using the synced settings brings "Theirs" to the local side, replacing them sends "Mine"
        // to the remote side, and cancel leaves both labels as they were.
        EXPECT_EQ(local.stringForKey(keys::listeningLabel), c.localLabel) << c.name;
        EXPECT_EQ(model.listeningLabel(), c.localLabel) << c.name;
        EXPECT_EQ(remote.objectForKey(keys::listeningLabel), PropertyValue(c.cloudLabel)) << c.name;
    }
}

TEST_F(SettingsFixture, ChoosingASyncedFolderStoresItTellsTheStoreAndStopsSync) {
    std::vector<std::optional<std::string>> told;
    // The check sits inside the callback because the order matters: looking after setSyncFolder()
    // returns could not tell whether sync stopped before or after the store was told.
    controller.onSyncFolderChanged = [&](const std::optional<std::string>& folder) {
        told.push_back(folder);
        EXPECT_FALSE(sync.isObserving());  // stopped before the store moves
    };
    auto& model = open();
    model.setICloudSyncEnabled(true);
    // Without sync running at this point, the check in the callback would pass without proving
    // anything.
    ASSERT_TRUE(sync.isObserving());

    model.setSyncFolder("/home/u/Sync");
    EXPECT_EQ(preferences.syncFolderPath(), "/home/u/Sync");
    EXPECT_FALSE(model.iCloudSyncEnabled());
    EXPECT_FALSE(preferences.iCloudSyncEnabled());
    model.setSyncFolder("/home/u/Sync");
    model.setSyncFolder("");
    // Three calls but two notices: choosing the same folder again is not announced, and an empty
    // path is passed on as no folder.
    EXPECT_EQ(told, (std::vector<std::optional<std::string>>{"/home/u/Sync", std::nullopt}));
    EXPECT_FALSE(preferences.syncFolderPath().has_value());
}

// A downloader that "fetches" a model at once: half-way report, then the
// file in its folder.
std::shared_ptr<testing::FakeModelDownloader> instantDownloader() {
    auto downloader = std::make_shared<testing::FakeModelDownloader>();
    // This single report is what turns up as "50%" in the status texts of the test below.
    downloader->progressBeforeEnd = 0.5;
    downloader->writesModelFile = true;
    return downloader;
}

TEST_F(SettingsFixture, SpeechModelChoiceListsTheCatalogueAndShowsASwitchAsItRuns) {
    std::vector<std::string> ids;
    for (auto& choice : settingsui::speechModelChoices()) ids.emplace_back(choice.value);
    EXPECT_EQ(ids, (std::vector<std::string>{"small", "small-q8_0", "base", "large-v3-turbo-q8_0"}));
    EXPECT_EQ(settingsui::speechModelChoices()[0].label, "Small (default)");

    // Declared before the services that work in it, so the folder outlives them.
    testing::TempDir temp;
    ModelLocation location(temp / "data/Wordlark/Models", preferences);
    // The folder exists and the preference points to it, so "small" starts out as a model already
    // downloaded.
    std::filesystem::create_directories(temp / "data/Wordlark/Models/openai_whisper-small");
    preferences.setDownloadedModelPath((temp / "data/Wordlark/Models/openai_whisper-small").string());
    WhisperService whisper(dispatcher, location, std::make_shared<testing::FakeSpeechEngineFactory>(),
                           std::make_shared<testing::FakeMediaReader>(), log);
    whisper.ensureLoaded();
    ModelChoiceService models(
        {dispatcher, center, preferences, location, instantDownloader(), whisper});
    // Connected before open(), so that the window's model has the choice to offer from the start.
    controller.speechModels = &models;
    auto& model = open();
    ASSERT_TRUE(model.offersSpeechModels());
    EXPECT_EQ(model.speechModel(), "small");

    std::vector<std::string> statuses;
    // Subscribed before the switch begins, otherwise the first status text would be missed.
    auto subscription = model.speechModelStatus.subscribe([&](const std::string& s) { statuses.push_back(s); });
    model.setSpeechModel("base");
    // The picker shows the new model as soon as it is chosen, while the download is still to run.
    EXPECT_EQ(model.speechModel(), "base");
    EXPECT_TRUE(model.speechModelSwitching());
    EXPECT_TRUE(model.speechModelDownloading());
    dispatcher.runUntilIdle();

    // One text per stage: 0% at the start, 50% from the downloader's report of 0.5, then loading,
    // and an empty text once the switch is done.
    EXPECT_EQ(statuses, (std::vector<std::string>{"Downloading Base… 0%", "Downloading Base… 50%", "Loading Base…", ""}));
    EXPECT_EQ(model.speechModel(), "base");
    EXPECT_FALSE(model.speechModelSwitching());
    EXPECT_EQ(model.speechModelProgress(), 1.0);
    EXPECT_EQ(preferences.speechModel(), "base");

    model.setSpeechModel("medium");  // not offered: nothing changes
    EXPECT_EQ(model.speechModel(), "base");
    // An id outside the catalogue must not reach the preferences either, where it would outlast
    // the window.
    EXPECT_EQ(preferences.speechModel(), "base");
}

}  // namespace
}  // namespace wordlark
