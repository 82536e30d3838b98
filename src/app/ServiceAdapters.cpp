#include "app/ServiceAdapters.h"

#include "audio/InputDevices.h"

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
    for (auto& device : listInputDevices(hardware_)) list.push_back({std::move(device.uid), std::move(device.name)});
    return list;
}

std::optional<std::string> AudioCaptureAdapter::defaultInputDeviceName() {
    return wordlark::defaultInputDeviceName(hardware_);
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
