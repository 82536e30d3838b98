#pragma once
// The tray menu as data: what rebuildMenu puts on the status item, built by
// a Qt-free function from the application's state so it can be checked
// without a display. The Qt tray turns each entry into a QAction.

#include "hotkey/KeySource.h"

#include <optional>
#include <string>
#include <vector>

namespace wordlark {

enum class MenuAction {
    none,
    requestMicrophone,
    requestInputMonitoring,
    showSetupWizard,
    showKeyBindingHelp,
    selectMicrophone,
    copyLastTranscription,
    showTranscribeFile,
    checkForUpdates,
    selectLanguage,
    showSettings,
    showAbout,
    quit,
};

struct MenuEntry {
    enum class Kind { item, separator, heading };
    Kind kind = Kind::item;
    std::string title;
    MenuAction action = MenuAction::none;
    std::string icon;  // image resource name, empty for none
    bool enabled = true;
    bool checked = false;
    std::optional<std::string> representedObject;
    // A global shortcut that does the same, as portable text ("Ctrl+Alt+T");
    // empty for none. Only keys that work with the menu closed are shown.
    std::string shortcut;
    bool isStatusLine = false;
    bool isCopyLastTranscription = false;
    std::vector<MenuEntry> submenu;

    static MenuEntry separator() {
        MenuEntry entry;
        entry.kind = Kind::separator;
        entry.enabled = false;
        return entry;
    }
};

struct Microphone {
    std::string uniqueID;
    std::string localizedName;
    bool operator==(const Microphone&) const = default;
};

struct LanguageRow {
    std::optional<std::string> code;  // none: automatic detection
    std::string name;
};

// The 12 rows of the language submenu, in menu order.
const std::vector<LanguageRow>& supportedLanguages();

struct StatusMenuState {
    std::string statusText;
    bool microphonePermissionMissing = false;
    bool soundServerUnreachable = false;  // why the microphone is missing
    bool inputMonitoringMissing = false;
    bool microphoneUnavailable = false;
    bool needsSetup = false;
    std::optional<std::string> defaultInputDeviceName;
    std::vector<Microphone> availableMicrophones;
    std::optional<std::string> selectedMicrophoneID;
    bool copyLastTranscriptionMenuEnabled = true;
    bool hasLastTranscription = false;
    std::optional<std::string> selectedLanguageCode;
    std::optional<std::string> transcribeFileShortcut;  // as stored, e.g. "Ctrl+Alt+T"
    // Where the push-to-talk key comes from. Outside X11 the menu says so
    // under the status line, with the way to the key-binding help where the
    // desktop's binding is the key.
    KeySource keySource = KeySource::x11;
};

// Icon names of the tray and the menu.
namespace icons {
inline constexpr const char* menuBar = "MenuBarIcon";
inline constexpr const char* menuBarRecording = "MenuBarIconRecording";
inline constexpr const char* menuBarLoading = "arrow.down.circle";
inline constexpr const char* warning = "exclamationmark.triangle.fill";
}  // namespace icons

std::vector<MenuEntry> buildStatusMenu(const StatusMenuState& state);

}  // namespace wordlark
