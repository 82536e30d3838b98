#include "platform/linux/PulseAudioHardware.h"

#include "platform/linux/PulseInputUnit.h"

#include <algorithm>

namespace wordlark {

namespace {

struct SourceQuery {
    PulseContext* context;
    std::vector<PulseAudioHardware::Source> found;
};

void sourceInfoCallback(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* query = static_cast<SourceQuery*>(userdata);
    if (eol == 0 && info) {
        PulseAudioHardware::Source source;
        source.index = info->index;
        source.name = info->name ? info->name : "";
        source.description = info->description ? info->description : source.name;
        source.rate = info->sample_spec.rate;
        source.channels = info->sample_spec.channels;
        source.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
        if (const char* bus = pa_proplist_gets(info->proplist, PA_PROP_DEVICE_BUS)) source.bus = bus;
        query->found.push_back(std::move(source));
    }
    query->context->signal();
}

}  // namespace

PulseAudioHardware::PulseAudioHardware(std::shared_ptr<PulseContext> context) : context_(std::move(context)) {
    eventToken_ = context_->addEventHandler([this](PulseEvent event, std::uint32_t index) { handleEvent(event, index); });
}

PulseAudioHardware::~PulseAudioHardware() { context_->removeEventHandler(eventToken_); }

OSStatus PulseAudioHardware::sources(std::vector<Source>& out, const char* byName, std::uint32_t byIndex) {
    out.clear();
    if (!context_->connect()) return audiostatus::notRunning;
    PulseContext::Lock lock(*context_);
    pa_context* context = context_->context();
    if (!context) return audiostatus::notRunning;
    SourceQuery query{context_.get(), {}};
    pa_operation* op = byName ? pa_context_get_source_info_by_name(context, byName, sourceInfoCallback, &query)
                       : byIndex != PA_INVALID_INDEX
                           ? pa_context_get_source_info_by_index(context, byIndex, sourceInfoCallback, &query)
                           : pa_context_get_source_info_list(context, sourceInfoCallback, &query);
    // A lookup of a source that does not exist ends with an error, which
    // is not a failure of the server.
    const bool finished = context_->await(op);
    if (!finished && !byName && byIndex == PA_INVALID_INDEX) return audiostatus::unspecified;
    out = std::move(query.found);
    return noErr;
}

OSStatus PulseAudioHardware::source(AudioDeviceID device, Source& result) {
    if (device < 2) return audiostatus::badDevice;
    std::vector<Source> found;
    if (const OSStatus status = sources(found, nullptr, device - 2); status != noErr) return status;
    if (found.empty()) return audiostatus::badDevice;
    result = std::move(found.front());
    return noErr;
}

template <typename Read>
OSStatus PulseAudioHardware::readSource(AudioDeviceID device, Read read) {
    Source s;
    const OSStatus status = source(device, s);
    if (status == noErr) read(s);
    return status;
}

OSStatus PulseAudioHardware::defaultInputDevice(AudioDeviceID& device) {
    device = noAudioDevice;
    if (!context_->connect()) return audiostatus::notRunning;
    std::string name;
    {
        PulseContext::Lock lock(*context_);
        if (!context_->context()) return audiostatus::notRunning;
        if (!context_->queryDefaultSourceName(name)) return audiostatus::unspecified;
    }
    if (name.empty()) return noErr;
    std::vector<Source> found;
    if (const OSStatus status = sources(found, name.c_str()); status != noErr) return status;
    // A sink's monitor is no microphone: then there is no default input.
    if (!found.empty() && !found.front().isMonitor) device = deviceForIndex(found.front().index);
    return noErr;
}

OSStatus PulseAudioHardware::devices(std::vector<AudioDeviceID>& devices) {
    devices.clear();
    std::vector<Source> found;
    if (const OSStatus status = sources(found); status != noErr) return status;
    for (const Source& s : found) {
        if (!s.isMonitor) devices.push_back(deviceForIndex(s.index));
    }
    return noErr;
}

OSStatus PulseAudioHardware::deviceUID(AudioDeviceID device, std::string& uid) {
    return readSource(device, [&](const Source& s) { uid = s.name; });
}

OSStatus PulseAudioHardware::deviceName(AudioDeviceID device, std::string& name) {
    return readSource(device, [&](const Source& s) { name = s.description; });
}

OSStatus PulseAudioHardware::nominalSampleRate(AudioDeviceID device, double& rate) {
    return readSource(device, [&](const Source& s) { rate = s.rate; });
}

OSStatus PulseAudioHardware::inputStreamCount(AudioDeviceID device, std::uint32_t& count) {
    return readSource(device, [&](const Source& s) { count = s.isMonitor ? 0 : 1; });
}

OSStatus PulseAudioHardware::transportType(AudioDeviceID device, std::uint32_t& type) {
    return readSource(device, [&](const Source& s) {
        if (s.bus == "bluetooth") {
            type = transport::bluetooth;
        } else if (s.bus == "usb") {
            type = transport::usb;
        } else if (s.bus == "pci" || s.bus == "isa") {
            type = transport::builtIn;
        } else {
            type = transport::unknown;
        }
    });
}

OSStatus PulseAudioHardware::addPropertyListener(AudioObjectID object, AudioProperty property, dispatch::Queue& queue,
                                                 PropertyListenerHandle listener) {
    if (!listener) return audiostatus::illegalOperation;
    const bool systemProperty = property != AudioProperty::deviceIsAlive;
    if (systemProperty != (object == audioSystemObject)) return audiostatus::unknownProperty;
    // Events flow only while connected.
    context_->connect();
    std::lock_guard lock(listenersMutex_);
    registrations_.push_back({object, property, &queue, std::move(listener)});
    return noErr;
}

OSStatus PulseAudioHardware::removePropertyListener(AudioObjectID object, AudioProperty property,
                                                    dispatch::Queue& queue, const PropertyListenerHandle& listener) {
    std::lock_guard lock(listenersMutex_);
    auto it = std::find_if(registrations_.begin(), registrations_.end(), [&](const Registration& r) {
        return r.object == object && r.property == property && r.queue == &queue && r.listener == listener;
    });
    if (it == registrations_.end()) return audiostatus::illegalOperation;
    registrations_.erase(it);
    return noErr;
}

void PulseAudioHardware::fire(const std::function<bool(const Registration&)>& matches) {
    std::lock_guard lock(listenersMutex_);
    for (const Registration& r : registrations_) {
        if (!matches(r)) continue;
        // Held weakly: a listener removed before this runs is not called.
        r.queue->async([weak = std::weak_ptr<const PropertyListener>(r.listener)] {
            if (auto listener = weak.lock()) (*listener)();
        });
    }
}

void PulseAudioHardware::handleEvent(PulseEvent event, std::uint32_t index) {
    auto systemProperty = [](AudioProperty property) {
        return [property](const Registration& r) { return r.object == audioSystemObject && r.property == property; };
    };
    switch (event) {
        case PulseEvent::sourceAdded:
            fire(systemProperty(AudioProperty::devices));
            break;
        case PulseEvent::sourceRemoved:
            fire(systemProperty(AudioProperty::devices));
            fire([device = deviceForIndex(index)](const Registration& r) {
                return r.object == device && r.property == AudioProperty::deviceIsAlive;
            });
            break;
        case PulseEvent::defaultSourceChanged:
            fire(systemProperty(AudioProperty::defaultInputDevice));
            break;
        case PulseEvent::connectionLost:
            fire([](const Registration&) { return true; });
            break;
        case PulseEvent::reconnected:
            // Every source has a new identifier: the lists and the default
            // are read again.
            fire(systemProperty(AudioProperty::devices));
            fire(systemProperty(AudioProperty::defaultInputDevice));
            break;
    }
}

bool PulseAudioHardware::hasInputUnitComponent() { return true; }

OSStatus PulseAudioHardware::newInputUnit(std::unique_ptr<InputUnit>& unit) {
    if (!context_->connect()) return audiostatus::notRunning;
    unit = std::make_unique<PulseInputUnit>(context_, *this);
    return noErr;
}

}  // namespace wordlark
