/*
 * Holds the wizard's wording as compile-time constants, which the view model picks from according
 * to permission state and key source. QT_TRANSLATE_NOOP only marks a literal for translation and
 * yields it unchanged, so the lookup happens later, at display time. The source text is itself the
 * lookup key: rewording a constant, even by one character, detaches it from its existing
 * translations.
 */
#pragma once
// The setup wizard's texts in the development language. Views show them
// through localizedText(), which swaps in the Linux wording where a text
// names something that does not exist here.

#include "common/Texts.h"
#include <string_view>

namespace wordlark::wizardTexts {

// PermissionPoller.h describes finding the setup window by this title, so the two must stay the
// same.
inline constexpr std::string_view windowTitle = QT_TRANSLATE_NOOP("Wordlark", "Wordlark Setup");

inline constexpr std::string_view welcomeTitle = QT_TRANSLATE_NOOP("Wordlark", "Welcome to Wordlark");
// The apostrophe is the typographic one and part of the lookup key; a straight one would make it a
// different text.
inline constexpr std::string_view welcomeSubtitle =
    QT_TRANSLATE_NOOP("Wordlark", "Let’s get everything set up. This only takes a minute.");
inline constexpr std::string_view continueButton = QT_TRANSLATE_NOOP("Wordlark", "Continue");
inline constexpr std::string_view continueNeedsModel = QT_TRANSLATE_NOOP("Wordlark", "Download the speech model first");

inline constexpr std::string_view downloadTitle = QT_TRANSLATE_NOOP("Wordlark", "Download Speech Model");
// The compiler joins adjacent literals with nothing between them, so a piece that continues a
// sentence or is followed by another one must end in a space.
inline constexpr std::string_view downloadDescription =
    QT_TRANSLATE_NOOP("Wordlark",
                      "One-time download of the Whisper speech model (~500 MB). Enables on-device transcription. "
                      "Your audio never leaves your Mac.");
inline constexpr std::string_view microphoneTitle = QT_TRANSLATE_NOOP("Wordlark", "Microphone Access");
// The ordinary text of step 2. microphoneStepDescription() replaces it when the sound server
// cannot be reached, or when access is granted but no microphone is found.
inline constexpr std::string_view microphoneDescription =
    QT_TRANSLATE_NOOP("Wordlark", "Used to capture your voice for transcription. You can grant this now or later.");
inline constexpr std::string_view inputMonitoringTitle = QT_TRANSLATE_NOOP("Wordlark", "Input Monitoring");
// Used for the x11 key source only; evdev shares the title above but has its own description.
inline constexpr std::string_view inputMonitoringDescription = QT_TRANSLATE_NOOP(
    "Wordlark",
    "Optional. Required for live dictation via the global hotkey. File transcription still works without it.");
// Step 3 where the keyboard is read through its input devices.
inline constexpr std::string_view inputMonitoringEvdevDescription = QT_TRANSLATE_NOOP(
    "Wordlark",
    "Optional. Required for live dictation via the global hotkey: Wordlark reads your keyboards’ input devices "
    "(evdev), open to members of the “input” group. File transcription still works without it.");
// Step 3 where nothing may read the keyboard and the desktop's own key
// binding starts and stops dictation.
inline constexpr std::string_view keyBindingTitle = QT_TRANSLATE_NOOP("Wordlark", "Push-to-Talk Key Binding");
// The command runs across two pieces: the space after wordlarkctl belongs to it, and without it
// the user would read “wordlarkctldictation toggle”.
inline constexpr std::string_view keyBindingDescription = QT_TRANSLATE_NOOP(
    "Wordlark",
    "Optional. This desktop doesn’t let apps read the keyboard: bind a key in its settings to run “wordlarkctl "
    "dictation toggle”, or “start” when pressed and “stop” when released. File transcription works without it.");
inline constexpr std::string_view keyBindingHelpButton = QT_TRANSLATE_NOOP("Wordlark", "Show How");
// Takes no %1 for a key name, unlike the hotkey line in instructions(), because this key is bound
// in the desktop's settings.
inline constexpr std::string_view holdKeyBindingInstruction =
    QT_TRANSLATE_NOOP("Wordlark", "**Hold** your desktop’s key binding down (or press a toggle binding once)");
inline constexpr std::string_view accessibilityTitle = QT_TRANSLATE_NOOP("Wordlark", "Accessibility");
inline constexpr std::string_view accessibilityDescription = QT_TRANSLATE_NOOP(
    "Wordlark",
    "Optional. By default, Wordlark copies transcriptions to your clipboard. Enabling Accessibility lets it "
    "insert text directly into other apps for users who have difficulty typing on a keyboard.");
// Points to a button by its position, so it holds only while that button sits below the text.
inline constexpr std::string_view accessibilityOpenedHint =
    QT_TRANSLATE_NOOP("Wordlark", "Toggle Wordlark on in System Settings, then click the button below.");
inline constexpr std::string_view confirmAccessibilityButton = QT_TRANSLATE_NOOP("Wordlark", "I’ve enabled it");
inline constexpr std::string_view reopenSettingsButton = QT_TRANSLATE_NOOP("Wordlark", "Reopen System Settings");
inline constexpr std::string_view enableButton = QT_TRANSLATE_NOOP("Wordlark", "Enable");
// Replaces “Enable” on step 2 when there is nothing to grant: the server is unreachable, or access
// is already there.
inline constexpr std::string_view checkAgainButton = QT_TRANSLATE_NOOP("Wordlark", "Check Again");
inline constexpr std::string_view downloadButton = QT_TRANSLATE_NOOP("Wordlark", "Download");
inline constexpr std::string_view retryButton = QT_TRANSLATE_NOOP("Wordlark", "Retry");

inline constexpr std::string_view preparingTitle = QT_TRANSLATE_NOOP("Wordlark", "Preparing model for first use");
inline constexpr std::string_view preparingSubtitle = QT_TRANSLATE_NOOP("Wordlark", "This is a one-time process.");
// Used when the failure notification carries no error string of its own.
inline constexpr std::string_view modelLoadFailed =
    QT_TRANSLATE_NOOP("Wordlark", "The speech model couldn’t be loaded.");

inline constexpr std::string_view completeTitle = QT_TRANSLATE_NOOP("Wordlark", "You’re all set!");
inline constexpr std::string_view completeSubtitle = QT_TRANSLATE_NOOP("Wordlark", "Wordlark is ready to use.");
// completeContent() reaches this case last, once the microphone is both granted and found.
inline constexpr std::string_view needsInputMonitoring = QT_TRANSLATE_NOOP(
    "Wordlark",
    "Live dictation needs Input Monitoring. You can still transcribe audio or video files from the menu bar, "
    "and the wizard will re-open the next time you launch Wordlark.");
// Outranks the Input Monitoring text above: with both permissions missing, the user sees only this
// one.
inline constexpr std::string_view needsMicrophone = QT_TRANSLATE_NOOP(
    "Wordlark",
    "Microphone access is required for dictation. You can still transcribe audio or video files from the "
    "menu bar, and the wizard will re-open the next time you launch Wordlark.");
inline constexpr std::string_view speakInstruction =
    QT_TRANSLATE_NOOP("Wordlark", "**Speak** while holding the key down");
inline constexpr std::string_view releaseInstruction =
    QT_TRANSLATE_NOOP("Wordlark", "**Release** the key to insert text");
// Third instruction while step 4 is not done; once it is done, releaseInstruction takes its place.
inline constexpr std::string_view pasteInstruction = QT_TRANSLATE_NOOP("Wordlark", "Press **⌘V** to paste text in");
inline constexpr std::string_view tryItLabel = QT_TRANSLATE_NOOP("Wordlark", "Try it");
inline constexpr std::string_view tryItPrompt =
    QT_TRANSLATE_NOOP("Wordlark", "Your transcribed text will appear here…");
inline constexpr std::string_view launchAtLoginSwitch = QT_TRANSLATE_NOOP("Wordlark", "Start Wordlark at login");
inline constexpr std::string_view doneButton = QT_TRANSLATE_NOOP("Wordlark", "Done");

}  // namespace wordlark::wizardTexts
