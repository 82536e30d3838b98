#pragma once
// The audio system's input devices, as the microphone menu lists them.

#include "platform/AudioHardware.h"

#include <optional>
#include <string>
#include <vector>

namespace wordlark {

struct InputDevice {
    std::string uid;
    std::string name;  // the device's name, or its UID when it has none
};

// Devices with at least one input stream, in the system's order. A device
// whose streams or UID cannot be read is left out; a failed device list
// answers none.
std::vector<InputDevice> listInputDevices(AudioHardware& hardware);

// The name of the system's default input device, if there is one.
std::optional<std::string> defaultInputDeviceName(AudioHardware& hardware);

}  // namespace wordlark
