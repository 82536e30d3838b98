#pragma once
// What the tray, the pill and the setup wizard say when dictation has no
// microphone to record from: the sound server does not answer, or it
// answers with no input device. Each says what the user can do about it.

#include "common/Texts.h"

#include <string_view>

namespace wordlark::microphoneTexts {

// The pill, for a press of the key (shown for 2 s: short).
inline constexpr std::string_view pillSoundServerUnreachable =
    QT_TRANSLATE_NOOP("Wordlark", "Sound server unreachable: is PulseAudio or PipeWire running?");

// The tray's status line, in place of the push-to-talk hint.
inline constexpr std::string_view statusSoundServerUnreachable =
    QT_TRANSLATE_NOOP("Wordlark", "Sound server unreachable: check that PulseAudio or PipeWire is running");
inline constexpr std::string_view statusNoMicrophone =
    QT_TRANSLATE_NOOP("Wordlark", "No microphone: connect one, or check the sound settings");

// The tray menu's warning row, in place of "Microphone access needed".
inline constexpr std::string_view menuSoundServerUnreachable =
    QT_TRANSLATE_NOOP("Wordlark", "Can’t reach the sound server. Click to check again.");

// The wizard's microphone step, in place of its description, until the
// step can be ticked.
inline constexpr std::string_view stepSoundServerUnreachable = QT_TRANSLATE_NOOP(
    "Wordlark",
    "Wordlark can’t reach the sound server. Check that PulseAudio or PipeWire is running (for example "
    "“systemctl --user status pipewire-pulse”); this step is ticked as soon as it answers.");
inline constexpr std::string_view stepNoMicrophone = QT_TRANSLATE_NOOP(
    "Wordlark",
    "No microphone found. Connect one, or check that an input device is turned on in the sound settings; "
    "this step is ticked as soon as one is found.");

// The wizard's last page when dictation cannot record.
inline constexpr std::string_view completeSoundServerUnreachable = QT_TRANSLATE_NOOP(
    "Wordlark",
    "Dictation needs the sound server, which doesn’t answer: check that PulseAudio or PipeWire is running. "
    "You can still transcribe audio or video files from the tray menu.");
inline constexpr std::string_view completeNoMicrophone = QT_TRANSLATE_NOOP(
    "Wordlark",
    "Dictation needs a microphone: connect one, or check the sound settings. You can still transcribe audio "
    "or video files from the tray menu.");

}  // namespace wordlark::microphoneTexts
