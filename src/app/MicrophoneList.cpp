#include "app/MicrophoneList.h"

#include "common/Log.h"
#include "platform/MediaAuthorization.h"
#include "preferences/Preferences.h"

#include <algorithm>

namespace wordlark {

MicrophoneList::MicrophoneList(dispatch::Dispatcher& dispatcher, Preferences& preferences,
                               MediaAuthorization& authorization, MicrophoneHardware& hardware)
    : dispatcher_(dispatcher), preferences_(preferences), authorization_(authorization), hardware_(hardware) {}

namespace {
std::vector<Microphone> discover(MediaAuthorization& authorization, MicrophoneHardware& hardware) {
    if (authorization.microphoneStatus() != AuthorizationStatus::authorized) return {};
    return hardware.listMicrophones();
}
}  // namespace

std::vector<Microphone> MicrophoneList::discoverMicrophones() { return discover(authorization_, hardware_); }

void MicrophoneList::discoverAndApply(Occasion occasion) {
    auto& main = dispatcher_.mainQueue();
    auto apply = lifetime_.guard([this, occasion](std::vector<Microphone> list) {
        applyMicrophoneList(std::move(list), occasion);
    });
    // Discovery touches no field: it needs only the hardware and the
    // authorisation, which outlive the list.
    dispatcher_.globalQueue().async([&authorization = authorization_, &hardware = hardware_, &main, apply]() mutable {
        auto list = discover(authorization, hardware);
        main.async([apply, list = std::move(list)]() mutable { apply(std::move(list)); });
    });
}

bool MicrophoneList::isPresent(const std::optional<std::string>& uid) const {
    return uid && std::any_of(availableMicrophones_.begin(), availableMicrophones_.end(),
                              [&](const Microphone& m) { return m.uniqueID == *uid; });
}

void MicrophoneList::setPreferredMicrophoneID(std::optional<std::string> uid) {
    preferredMicrophoneID_ = uid;
    preferences_.setSelectedMicrophoneID(std::move(uid));
}

void MicrophoneList::applyMicrophoneList(std::vector<Microphone> list, Occasion occasion) {
    availableMicrophones_ = std::move(list);
    listed_ = true;
    if (occasion != Occasion::deviceChange) {
        selectedMicrophoneID_ = isPresent(preferredMicrophoneID_) ? preferredMicrophoneID_ : std::nullopt;
        if (occasion == Occasion::startup) {
            if (onCreateStatusItem) onCreateStatusItem();
        } else if (onRebuildMenu) {
            onRebuildMenu();
        }
        if (selectedMicrophoneID_) {
            hardware_.selectDevice(*selectedMicrophoneID_);
            hardware_.validateDevice(*selectedMicrophoneID_, nullptr);
        }
        return;
    }

    auto old = selectedMicrophoneID_;
    auto selection = isPresent(preferredMicrophoneID_) ? preferredMicrophoneID_ : std::nullopt;
    selectedMicrophoneID_ = selection;
    if (onRebuildMenu) onRebuildMenu();
    if (selection != old) {
        if (selection) {
            hardware_.selectDevice(*selection);
            hardware_.validateDevice(*selection, lifetime_.guard([this](bool usable) { handleDeviceValidation(usable); }));
        } else {
            hardware_.selectSystemDefault();
        }
    }
    logLine("Audio devices changed — ", availableMicrophones_.size(), " microphone(s) available");
}

void MicrophoneList::handleDeviceValidation(bool usable) {
    if (usable) return;
    logLine("Selected device failed validation — falling back to system default");
    selectedMicrophoneID_.reset();
    hardware_.selectSystemDefault();
    if (onRebuildMenu) onRebuildMenu();
}

void MicrophoneList::installDeviceListeners() {
    if (deviceListenerInstalled_) return;
    int status = hardware_.addDeviceListListener(lifetime_.guard([this] { scheduleDeviceRefresh(); }));
    if (status == 0) {
        deviceListenerInstalled_ = true;
        logLine("Audio device change listener installed");
    } else {
        logLine("Failed to install audio device listener: OSStatus ", status);
    }
    hardware_.addDefaultInputListener(lifetime_.guard([this] { scheduleDeviceRefresh(); }));
}

void MicrophoneList::scheduleDeviceRefresh() {
    if (deviceChangeDebounce_) deviceChangeDebounce_->cancel();
    deviceChangeDebounce_ =
        dispatcher_.mainQueue().asyncAfter(1.0, lifetime_.guard([this] { refreshMicrophones(); }));
}

void MicrophoneList::updateMicrophoneAvailability(bool ready) {
    if (microphoneUnavailable_ == !ready) return;
    microphoneUnavailable_ = !ready;
    if (onRebuildMenu) onRebuildMenu();
}

void MicrophoneList::selectMicrophone(std::optional<std::string> uid) {
    setPreferredMicrophoneID(uid);
    selectedMicrophoneID_ = uid;
    if (!uid) {
        hardware_.selectSystemDefault();
    } else {
        hardware_.selectDevice(*uid);
        hardware_.validateDevice(*uid, nullptr);
    }
}

}  // namespace wordlark
