#pragma once
// A chord pressed key by key through a sender of kernel key codes (a remote
// desktop session, a virtual keyboard): the modifiers go down, the letter
// goes down and up, the modifiers come up in reverse order. Every key that
// went down comes up even when a step fails, so that no modifier is left
// held for the keystrokes that follow.
//
// Any thread (the sender runs on the caller's).

#include "platform/linux/Terminals.h"

#include <filesystem>
#include <functional>

namespace wordlark {

// Sends one key transition; false when it could not be sent.
using KeySender = std::function<bool(unsigned keycode, bool pressed)>;

// Presses `chord` through `send`. True when every transition was sent; a
// failed press is not followed by the rest of the chord (the letter is not
// typed without its modifiers), but every key sent down, the failed one
// included, is released.
bool pressChord(const KeyChord& chord, const KeySender& send);

// The kernel key code of `letter` ('a'..'z').
unsigned letterKeyCode(char letter);

// Whether a modifier key (Shift, Control, Alt, AltGr, Super) is
// down on a readable keyboard under `inputDevices`; false when none can be
// read. Opens each device for a moment.
bool keyboardHoldsModifier(const std::filesystem::path& inputDevices);

}  // namespace wordlark
