#include "app/ServiceAdapters.h"

namespace wordlark {

AudioCaptureAdapter::~AudioCaptureAdapter() {
    for (auto& [property, listener] : listeners_) {
        hardware_.removePropertyListener(audioSystemObject, property, mainQueue_, listener);
    }
}

void AudioCaptureAdapter::startCapture(std::function<void(CaptureStartResult)> completion) {
    manager_->startCapture(std::move(completion));
}

void AudioCaptureAdapter::stopCapture(double tail, std::function<void(std::optional<dictation::Samples>)> completion) {
    manager_->stopCapture(tail, std::move(completion));
}

std::vector<Microphone> AudioCaptureAdapter::listMicrophones() {
    std::vector<Microphone> list;
    std::vector<AudioDeviceID> devices;
    if (hardware_.devices(devices) != noErr) return list;
    for (auto device : devices) {
        std::uint32_t streams = 0;
        if (hardware_.inputStreamCount(device, streams) != noErr || streams == 0) continue;
        Microphone microphone;
        if (hardware_.deviceUID(device, microphone.uniqueID) != noErr) continue;
        if (hardware_.deviceName(device, microphone.localizedName) != noErr) microphone.localizedName = microphone.uniqueID;
        list.push_back(std::move(microphone));
    }
    return list;
}

std::optional<std::string> AudioCaptureAdapter::defaultInputDeviceName() {
    AudioDeviceID device = noAudioDevice;
    if (hardware_.defaultInputDevice(device) != noErr || device == noAudioDevice) return std::nullopt;
    std::string name;
    if (hardware_.deviceName(device, name) != noErr) return std::nullopt;
    return name;
}

int AudioCaptureAdapter::addDeviceListListener(std::function<void()> onChange) {
    auto listener = std::make_shared<const PropertyListener>(std::move(onChange));
    listeners_.emplace_back(AudioProperty::devices, listener);
    return hardware_.addPropertyListener(audioSystemObject, AudioProperty::devices, mainQueue_, listener);
}

void AudioCaptureAdapter::addDefaultInputListener(std::function<void()> onChange) {
    auto listener = std::make_shared<const PropertyListener>(std::move(onChange));
    listeners_.emplace_back(AudioProperty::defaultInputDevice, listener);
    hardware_.addPropertyListener(audioSystemObject, AudioProperty::defaultInputDevice, mainQueue_, listener);
}

}  // namespace wordlark
