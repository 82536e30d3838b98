// The user's choice of input device, the look at whether a device can
// deliver audio, and the listener that notices when the bound device goes
// away.

#include "audio/AudioDeviceSelection.h"

#include <chrono>
#include <thread>
#include <vector>

namespace wordlark {

AudioDeviceSelection::AudioDeviceSelection(AudioHardware& hardware, std::function<void(double)> blockingPause)
    : hardware_(hardware), blockingPause_(std::move(blockingPause)) {
    if (!blockingPause_) {
        blockingPause_ = [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); };
    }
}

void AudioDeviceSelection::select(std::optional<std::string> uid) {
    selectedDeviceUID_ = std::move(uid);
    deviceValidated_ = false;
}

AudioDeviceID AudioDeviceSelection::findDeviceID(const std::string& uid) {
    std::vector<AudioDeviceID> devices;
    if (hardware_.devices(devices) != noErr) return noAudioDevice;
    for (AudioDeviceID device : devices) {
        std::string deviceUID;
        if (hardware_.deviceUID(device, deviceUID) == noErr && deviceUID == uid) return device;
    }
    return noAudioDevice;
}

bool AudioDeviceSelection::isBluetoothDevice(AudioDeviceID deviceID) {
    std::uint32_t type = transport::unknown;
    if (hardware_.transportType(deviceID, type) != noErr) return false;
    return type == transport::bluetooth || type == transport::bluetoothLE;
}

AudioDeviceID AudioDeviceSelection::readDefaultInputDevice() {
    AudioDeviceID device = noAudioDevice;
    if (hardware_.defaultInputDevice(device) != noErr) return noAudioDevice;
    return device;
}

std::optional<double> AudioDeviceSelection::defaultInputRate() {
    const AudioDeviceID defaultDevice = readDefaultInputDevice();
    if (defaultDevice == noAudioDevice) return std::nullopt;
    double rate = 0;
    if (hardware_.nominalSampleRate(defaultDevice, rate) != noErr) rate = 0;
    return rate;
}

AudioDeviceID AudioDeviceSelection::prepareToBind(const std::optional<std::string>& uid) {
    const AudioDeviceID chosenDevice = uid ? findDeviceID(*uid) : noAudioDevice;
    if (chosenDevice != noAudioDevice && isBluetoothDevice(chosenDevice)) {
        // A Bluetooth device that just switched profiles needs a moment.
        blockingPause_(0.05);
    }
    return chosenDevice;
}

AudioDeviceSelection::Probe AudioDeviceSelection::probe(const std::string& uid) {
    const AudioDeviceID device = findDeviceID(uid);
    if (device == noAudioDevice) return Probe::notFound;
    std::uint32_t streams = 0;
    if (hardware_.inputStreamCount(device, streams) != noErr) streams = 0;
    if (streams == 0) return Probe::noInputStreams;
    double rate = 0;
    if (hardware_.nominalSampleRate(device, rate) == noErr && rate > 0) return Probe::usable;
    // The device exists but is still coming up.
    return Probe::notReady;
}

void AudioDeviceSelection::watch(AudioDeviceID deviceID, dispatch::Queue& queue, std::function<void()> onGone) {
    if (deviceID == noAudioDevice) return;
    activeDeviceID_ = deviceID;
    deviceAliveListener_ = std::make_shared<const PropertyListener>(std::move(onGone));
    (void)hardware_.addPropertyListener(deviceID, AudioProperty::deviceIsAlive, queue, deviceAliveListener_);
}

void AudioDeviceSelection::stopWatching(dispatch::Queue& queue) {
    if (activeDeviceID_ == noAudioDevice || !deviceAliveListener_) return;
    (void)hardware_.removePropertyListener(activeDeviceID_, AudioProperty::deviceIsAlive, queue,
                                           deviceAliveListener_);
    activeDeviceID_ = noAudioDevice;
    deviceAliveListener_.reset();
}

}  // namespace wordlark
