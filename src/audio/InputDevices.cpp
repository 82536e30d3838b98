#include "audio/InputDevices.h"

namespace wordlark {

std::vector<InputDevice> listInputDevices(AudioHardware& hardware) {
    std::vector<InputDevice> list;
    std::vector<AudioDeviceID> devices;
    if (hardware.devices(devices) != noErr) return list;
    for (auto device : devices) {
        std::uint32_t streams = 0;
        if (hardware.inputStreamCount(device, streams) != noErr || streams == 0) continue;
        InputDevice input;
        if (hardware.deviceUID(device, input.uid) != noErr) continue;
        if (hardware.deviceName(device, input.name) != noErr) input.name = input.uid;
        list.push_back(std::move(input));
    }
    return list;
}

std::optional<std::string> defaultInputDeviceName(AudioHardware& hardware) {
    AudioDeviceID device = noAudioDevice;
    if (hardware.defaultInputDevice(device) != noErr || device == noAudioDevice) return std::nullopt;
    std::string name;
    if (hardware.deviceName(device, name) != noErr) return std::nullopt;
    return name;
}

}  // namespace wordlark
