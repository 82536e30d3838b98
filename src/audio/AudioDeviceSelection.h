#pragma once
// The input device side of capture: the user's choice, finding a device by
// its UID, telling whether it can deliver audio, the pause a Bluetooth
// device needs before it is bound, and the watch that notices when the bound
// device goes away.
//
// Threading: part of AudioCaptureManager; audio queue only (see the
// contract in AudioCaptureManager.h).

#include "dispatch/Queue.h"
#include "platform/AudioHardware.h"

#include <functional>
#include <optional>
#include <string>

namespace wordlark {

class AudioDeviceSelection {
public:
    // `blockingPause` blocks the audio queue for the given seconds.
    AudioDeviceSelection(AudioHardware& hardware, std::function<void(double seconds)> blockingPause);
    AudioDeviceSelection(const AudioDeviceSelection&) = delete;
    AudioDeviceSelection& operator=(const AudioDeviceSelection&) = delete;

    // The user's choice (none: the system default), and whether the last
    // validation found it usable; a new choice is not validated yet.
    const std::optional<std::string>& selectedDeviceUID() const { return selectedDeviceUID_; }
    bool deviceValidated() const { return deviceValidated_; }
    void select(std::optional<std::string> uid);
    void setValidated(bool validated) { deviceValidated_ = validated; }

    AudioDeviceID findDeviceID(const std::string& uid);
    bool isBluetoothDevice(AudioDeviceID deviceID);
    AudioDeviceID readDefaultInputDevice();
    // The default input device's nominal rate (0 when unreadable); none
    // without a default input device.
    std::optional<double> defaultInputRate();
    // The device to bind for `uid` (noAudioDevice: the system default or
    // not found), after the short pause a Bluetooth device that just
    // switched profiles needs.
    AudioDeviceID prepareToBind(const std::optional<std::string>& uid);

    // One look at whether a device can deliver audio.
    enum class Probe { usable, notFound, noInputStreams, notReady };
    Probe probe(const std::string& uid);

    // Calls `onGone` on `queue` when the device stops being alive; one
    // device is watched at a time.
    void watch(AudioDeviceID deviceID, dispatch::Queue& queue, std::function<void()> onGone);
    void stopWatching(dispatch::Queue& queue);
    // The watched (bound) device, or noAudioDevice.
    AudioDeviceID activeDeviceID() const { return activeDeviceID_; }

private:
    AudioHardware& hardware_;
    std::function<void(double)> blockingPause_;
    std::optional<std::string> selectedDeviceUID_;
    bool deviceValidated_ = false;
    AudioDeviceID activeDeviceID_ = noAudioDevice;
    PropertyListenerHandle deviceAliveListener_;
};

}  // namespace wordlark
