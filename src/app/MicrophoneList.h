#pragma once
// The microphones the menu offers, the user's choice among them, and
// keeping the capture manager pointed at that choice while devices come and
// go: bursts of device notifications are coalesced into one refresh 1.0 s
// after the last, and a chosen device that is absent or fails validation
// falls back to the system default (and is taken up again when it returns).
//
// Threading: main queue, except discovery, which runs on the global queue
// and touches no field.

#include "app/StatusMenu.h"
#include "dispatch/Lifetime.h"
#include "dispatch/Queue.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wordlark {

class MediaAuthorization;
class Preferences;

// What the list needs of the audio system and the capture manager.
class MicrophoneHardware {
public:
    virtual ~MicrophoneHardware() = default;
    // The current input devices, in the system's order. Any thread.
    virtual std::vector<Microphone> listMicrophones() = 0;
    virtual std::optional<std::string> defaultInputDeviceName() = 0;
    // Listeners for the device list and the default input; callbacks on the
    // main queue. The first answers a status code (0 = installed).
    virtual int addDeviceListListener(std::function<void()> onChange) = 0;
    virtual void addDefaultInputListener(std::function<void()> onChange) = 0;
    // The capture manager's device operations; completions on the main queue.
    virtual void selectDevice(const std::string& uid) = 0;
    virtual void selectSystemDefault() = 0;
    virtual void validateDevice(const std::string& uid, std::function<void(bool usable)> completion) = 0;
    virtual void warmUp(std::function<void(bool ready)> completion) = 0;
};

class MicrophoneList {
public:
    enum class Occasion { startup, permissionGranted, deviceChange };

    MicrophoneList(dispatch::Dispatcher& dispatcher, Preferences& preferences, MediaAuthorization& authorization,
                   MicrophoneHardware& hardware);

    // Set by the application: the first list creates the status item; later
    // changes rebuild its menu (the handler checks that the item exists).
    std::function<void()> onCreateStatusItem;
    std::function<void()> onRebuildMenu;

    std::vector<Microphone> discoverMicrophones();
    // Discovers on the global queue, then applies on the main queue.
    void discoverAndApply(Occasion occasion);
    void applyMicrophoneList(std::vector<Microphone> list, Occasion occasion);
    void installDeviceListeners();
    void scheduleDeviceRefresh();
    void refreshMicrophones() { discoverAndApply(Occasion::deviceChange); }
    void handleDeviceValidation(bool usable);
    void updateMicrophoneAvailability(bool ready);
    // The menu action; none is the system default entry.
    void selectMicrophone(std::optional<std::string> uid);

    const std::vector<Microphone>& availableMicrophones() const { return availableMicrophones_; }
    const std::optional<std::string>& preferredMicrophoneID() const { return preferredMicrophoneID_; }
    // Assigning stores "selectedMicrophoneID" (none removes it).
    void setPreferredMicrophoneID(std::optional<std::string> uid);
    const std::optional<std::string>& selectedMicrophoneID() const { return selectedMicrophoneID_; }
    bool microphoneUnavailable() const { return microphoneUnavailable_; }
    // A list has been taken and it holds no input device.
    bool noMicrophoneFound() const { return listed_ && availableMicrophones_.empty(); }
    bool deviceListenerInstalled() const { return deviceListenerInstalled_; }
    std::optional<std::string> defaultInputDeviceName() { return hardware_.defaultInputDeviceName(); }

private:
    bool isPresent(const std::optional<std::string>& uid) const;

    dispatch::Dispatcher& dispatcher_;
    Preferences& preferences_;
    MediaAuthorization& authorization_;
    MicrophoneHardware& hardware_;
    std::vector<Microphone> availableMicrophones_;
    std::optional<std::string> preferredMicrophoneID_;
    std::optional<std::string> selectedMicrophoneID_;
    bool microphoneUnavailable_ = false;
    bool listed_ = false;
    bool deviceListenerInstalled_ = false;
    std::shared_ptr<dispatch::WorkItem> deviceChangeDebounce_;
    dispatch::Lifetime lifetime_;  // last: dies first
};

}  // namespace wordlark
