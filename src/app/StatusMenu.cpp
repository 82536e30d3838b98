#include "app/StatusMenu.h"

#include "common/Texts.h"
#include "presentation/MicrophoneTexts.h"

namespace wordlark {

const std::vector<LanguageRow>& supportedLanguages() {
    static const std::vector<LanguageRow> rows{
        {std::nullopt, QT_TRANSLATE_NOOP("Wordlark", "Auto-detect")},
        {"en", QT_TRANSLATE_NOOP("Wordlark", "English")},
        {"es", QT_TRANSLATE_NOOP("Wordlark", "Spanish")},
        {"fr", QT_TRANSLATE_NOOP("Wordlark", "French")},
        {"de", QT_TRANSLATE_NOOP("Wordlark", "German")},
        {"pt", QT_TRANSLATE_NOOP("Wordlark", "Portuguese")},
        {"it", QT_TRANSLATE_NOOP("Wordlark", "Italian")},
        {"ja", QT_TRANSLATE_NOOP("Wordlark", "Japanese")},
        {"zh", QT_TRANSLATE_NOOP("Wordlark", "Chinese")},
        {"ko", QT_TRANSLATE_NOOP("Wordlark", "Korean")},
        {"nl", QT_TRANSLATE_NOOP("Wordlark", "Dutch")},
        {"ru", QT_TRANSLATE_NOOP("Wordlark", "Russian")},
    };
    return rows;
}

namespace {

// An entry whose title is shown as it is (already localized, or filled).
MenuEntry titled(std::string title, MenuAction action, std::string icon = {}) {
    MenuEntry entry;
    entry.title = std::move(title);
    entry.action = action;
    entry.icon = std::move(icon);
    return entry;
}

// An entry with a designed text of ours as its title.
MenuEntry item(std::string_view designed, MenuAction action, std::string icon = {}) {
    return titled(localizedText(designed), action, std::move(icon));
}

MenuEntry warningItem(std::string_view designed, MenuAction action) {
    auto entry = item(designed, action, icons::warning);
    entry.enabled = action != MenuAction::none;
    return entry;
}

}  // namespace

std::vector<MenuEntry> buildStatusMenu(const StatusMenuState& state) {
    std::vector<MenuEntry> menu;
    auto status = titled(state.statusText, MenuAction::none, "MenuIconMicrophone");
    status.enabled = false;
    status.isStatusLine = true;
    menu.push_back(status);
    if (state.keySource != KeySource::x11) {
        const auto keys = keySourceTexts(state.keySource);
        auto source =
            titled(localizedText(keySourceText::trayKeySource, {localizedText(keys.name)}), MenuAction::none);
        source.enabled = false;
        menu.push_back(source);
        if (keys.needsKeyBinding) {
            menu.push_back(item(std::string(keySourceText::keyBindingHelpButton), MenuAction::showKeyBindingHelp));
        }
    }

    if (state.microphonePermissionMissing) {
        menu.push_back(MenuEntry::separator());
        menu.push_back(warningItem(state.soundServerUnreachable
                                       ? microphoneTexts::menuSoundServerUnreachable
                                       : QT_TRANSLATE_NOOP("Wordlark", "Microphone access needed. Click to enable."),
                                   MenuAction::requestMicrophone));
    }
    if (state.inputMonitoringMissing) {
        menu.push_back(MenuEntry::separator());
        menu.push_back(warningItem(QT_TRANSLATE_NOOP("Wordlark", "Input Monitoring needed. Click to enable."),
                                   MenuAction::requestInputMonitoring));
    }
    if (state.microphoneUnavailable) {
        menu.push_back(MenuEntry::separator());
        menu.push_back(
            warningItem(QT_TRANSLATE_NOOP("Wordlark", "Microphone unavailable on this Mac."), MenuAction::none));
    }
    menu.push_back(MenuEntry::separator());
    if (state.needsSetup) {
        menu.push_back(item(QT_TRANSLATE_NOOP("Wordlark", "Finish Setup…"), MenuAction::showSetupWizard));
        menu.push_back(MenuEntry::separator());
    }

    MenuEntry heading = item(QT_TRANSLATE_NOOP("Wordlark", "Microphone"), MenuAction::none);
    heading.kind = MenuEntry::Kind::heading;
    heading.enabled = false;
    menu.push_back(heading);

    // The device's name is the user's: it goes into the text, not through it.
    auto systemDefault = titled(
        state.defaultInputDeviceName
            ? localizedText(QT_TRANSLATE_NOOP("Wordlark", "System Default (%1)"), {*state.defaultInputDeviceName})
            : localizedText(QT_TRANSLATE_NOOP("Wordlark", "System Default")),
        MenuAction::selectMicrophone);
    systemDefault.checked = !state.selectedMicrophoneID;
    menu.push_back(systemDefault);
    for (auto& microphone : state.availableMicrophones) {
        MenuEntry device;
        device.title = microphone.localizedName;  // a device name, not a text of ours
        device.action = MenuAction::selectMicrophone;
        device.representedObject = microphone.uniqueID;
        device.checked = state.selectedMicrophoneID == microphone.uniqueID;
        menu.push_back(device);
    }
    menu.push_back(MenuEntry::separator());

    if (state.copyLastTranscriptionMenuEnabled) {
        auto copy = item(QT_TRANSLATE_NOOP("Wordlark", "Copy Last Transcription"), MenuAction::copyLastTranscription,
                         "MenuIconCopy");
        copy.enabled = state.hasLastTranscription;
        copy.isCopyLastTranscription = true;
        menu.push_back(copy);
    }
    auto transcribeFile = item(QT_TRANSLATE_NOOP("Wordlark", "Transcribe audio/video file…"),
                               MenuAction::showTranscribeFile, "MenuIconTranscribeFile");
    transcribeFile.shortcut = state.transcribeFileShortcut.value_or("");
    menu.push_back(transcribeFile);
    menu.push_back(MenuEntry::separator());
    menu.push_back(item(QT_TRANSLATE_NOOP("Wordlark", "Check for Updates…"), MenuAction::checkForUpdates,
                        "MenuIconCheckForUpdates"));
    menu.push_back(MenuEntry::separator());

    auto language = item(QT_TRANSLATE_NOOP("Wordlark", "Language"), MenuAction::none, "MenuIconLanguage");
    for (auto& row : supportedLanguages()) {
        auto entry = item(row.name, MenuAction::selectLanguage);
        entry.representedObject = row.code;
        entry.checked = row.code == state.selectedLanguageCode;
        language.submenu.push_back(entry);
    }
    menu.push_back(language);

    // Settings and Quit show no key hint: a tray menu has no window of ours
    // to receive one (a StatusNotifier host draws the menu itself and keeps
    // its keys), so "Ctrl+," or "Ctrl+Q" could never work there. The file
    // window's shortcut above is a global one and works from anywhere.
    menu.push_back(
        item(QT_TRANSLATE_NOOP("Wordlark", "Settings…"), MenuAction::showSettings, "MenuIconSettings"));
    menu.push_back(item(QT_TRANSLATE_NOOP("Wordlark", "About…"), MenuAction::showAbout, "MenuIconAbout"));
    menu.push_back(MenuEntry::separator());
    menu.push_back(item(QT_TRANSLATE_NOOP("Wordlark", "Quit"), MenuAction::quit, "MenuIconQuit"));
    return menu;
}

}  // namespace wordlark
