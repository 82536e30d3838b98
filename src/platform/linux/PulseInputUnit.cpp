#include "platform/linux/PulseInputUnit.h"

#include "platform/linux/PulseAudioHardware.h"

#include <algorithm>
#include <chrono>

namespace wordlark {

namespace {

// Fragments of about 20 ms keep the level meter lively without waking the
// server thread too often.
constexpr double fragmentSeconds = 0.02;

std::uint64_t monotonicNanoseconds() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

}  // namespace

PulseInputUnit::PulseInputUnit(std::shared_ptr<PulseContext> context, PulseAudioHardware& hardware)
    : context_(std::move(context)), hardware_(hardware) {}

PulseInputUnit::~PulseInputUnit() { stop(); }

OSStatus PulseInputUnit::setInputEnabled(bool enabled) {
    if (initialized_) return audiostatus::cannotDoInCurrentContext;
    inputEnabled_ = enabled;
    return noErr;
}

OSStatus PulseInputUnit::setOutputEnabled(bool enabled) {
    if (initialized_) return audiostatus::cannotDoInCurrentContext;
    // This unit only records.
    if (enabled) return audiostatus::invalidProperty;
    outputEnabled_ = false;
    return noErr;
}

OSStatus PulseInputUnit::setCurrentDevice(AudioDeviceID device) {
    if (stream_) return audiostatus::cannotDoInCurrentContext;
    PulseAudioHardware::Source source;
    if (const OSStatus status = hardware_.source(device, source); status != noErr) return status;
    if (source.isMonitor) return audiostatus::badDevice;
    device_ = device;
    sourceName_ = source.name;
    followsDefault_ = false;
    return noErr;
}

OSStatus PulseInputUnit::setCurrentDeviceFollowingDefault(AudioDeviceID current) {
    const OSStatus status = setCurrentDevice(current);
    if (status == noErr) followsDefault_ = true;
    return status;
}

OSStatus PulseInputUnit::hardwareFormat(AudioStreamFormat& format) {
    if (device_ == noAudioDevice) return audiostatus::badDevice;
    PulseAudioHardware::Source source;
    if (const OSStatus status = hardware_.source(device_, source); status != noErr) return status;
    format = AudioStreamFormat{};
    format.sampleRate = source.rate;
    format.formatID = audioFormatLinearPCM;
    format.formatFlags = formatflags::isFloat | formatflags::isPacked;
    format.bytesPerPacket = 4 * source.channels;
    format.framesPerPacket = 1;
    format.bytesPerFrame = 4 * source.channels;
    format.channelsPerFrame = source.channels;
    format.bitsPerChannel = 32;
    return noErr;
}

OSStatus PulseInputUnit::setClientFormat(const AudioStreamFormat& format) {
    if (initialized_) return audiostatus::cannotDoInCurrentContext;
    const std::uint32_t required = formatflags::isFloat | formatflags::isNonInterleaved;
    pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(format.sampleRate),
                        static_cast<std::uint8_t>(std::min<std::uint32_t>(format.channelsPerFrame, 255))};
    if (format.formatID != audioFormatLinearPCM || (format.formatFlags & required) != required ||
        format.bitsPerChannel != 32 || format.channelsPerFrame > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec)) {
        return audiostatus::formatNotSupported;
    }
    clientFormat_ = format;
    hasClientFormat_ = true;
    return noErr;
}

OSStatus PulseInputUnit::maximumFramesPerSlice(std::uint32_t& frames) {
    frames = maxFrames;
    return noErr;
}

OSStatus PulseInputUnit::setInputCallback(InputCallback callback, void* refCon) {
    if (stream_) return audiostatus::cannotDoInCurrentContext;
    callback_ = callback;
    refCon_ = refCon;
    return noErr;
}

OSStatus PulseInputUnit::initialize() {
    if (!inputEnabled_ || outputEnabled_ || device_ == noAudioDevice || !callback_) return audiostatus::noConnection;
    if (!hasClientFormat_) return audiostatus::formatNotSupported;
    initialized_ = true;
    return noErr;
}

OSStatus PulseInputUnit::uninitialize() {
    stop();
    initialized_ = false;
    return noErr;
}

OSStatus PulseInputUnit::start() {
    if (!initialized_) return audiostatus::uninitialized;
    if (stream_) return noErr;
    if (!context_->connect()) return audiostatus::notRunning;

    PulseContext::Lock lock(*context_);
    pa_context* context = context_->context();
    if (!context) return audiostatus::notRunning;
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(clientFormat_.sampleRate),
                              static_cast<std::uint8_t>(clientFormat_.channelsPerFrame)};
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "production");
    stream_ = pa_stream_new_with_proplist(context, "Dictation", &spec, nullptr, properties);
    pa_proplist_free(properties);
    if (!stream_) return audiostatus::formatNotSupported;
    pa_stream_set_state_callback(stream_, &PulseInputUnit::stateCallback, this);
    pa_stream_set_read_callback(stream_, &PulseInputUnit::readCallback, this);

    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(-1);
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(
        static_cast<pa_usec_t>(fragmentSeconds * PA_USEC_PER_SEC), &spec));
    // One chosen source: pinned to it. The system default: no source named
    // and free to move, so the server's default at this moment records.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY |
                                                      (followsDefault_ ? 0 : PA_STREAM_DONT_MOVE));
    slice_ = nullptr;
    sampleTime_ = 0;
    if (pa_stream_connect_record(stream_, followsDefault_ ? nullptr : sourceName_.c_str(), &attributes, flags) < 0) {
        closeStream();
        return audiostatus::badDevice;
    }
    context_->waitUntil([this] {
        const pa_stream_state_t state = pa_stream_get_state(stream_);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    });
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
        const int error = pa_context_errno(context);
        closeStream();
        return error == PA_ERR_NOENTITY ? audiostatus::badDevice : audiostatus::unspecified;
    }
    return noErr;
}

OSStatus PulseInputUnit::stop() {
    if (!stream_) return noErr;
    PulseContext::Lock lock(*context_);
    closeStream();
    return noErr;
}

void PulseInputUnit::closeStream() {
    if (!stream_) return;
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
}

void PulseInputUnit::stateCallback(pa_stream*, void* userdata) {
    static_cast<PulseInputUnit*>(userdata)->context_->signal();
}

void PulseInputUnit::readCallback(pa_stream* stream, size_t, void* userdata) {
    auto* self = static_cast<PulseInputUnit*>(userdata);
    const std::size_t frameBytes = sizeof(float) * self->clientFormat_.channelsPerFrame;
    while (pa_stream_readable_size(stream) > 0) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
        self->deliver(static_cast<const float*>(data), bytes / frameBytes);
        pa_stream_drop(stream);
    }
}

void PulseInputUnit::deliver(const float* data, std::size_t frames) {
    const std::uint32_t channels = clientFormat_.channelsPerFrame;
    const std::uint64_t hostTime = monotonicNanoseconds();
    for (std::size_t offset = 0; offset < frames;) {
        const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(frames - offset, maxFrames));
        slice_ = data ? data + offset * channels : nullptr;
        sliceFrames_ = count;
        inCallback_ = true;
        RenderActionFlags flags = 0;
        const AudioTimeStamp timeStamp{sampleTime_, hostTime};
        callback_(refCon_, &flags, &timeStamp, inputBus, count, nullptr);
        inCallback_ = false;
        slice_ = nullptr;
        sampleTime_ += count;
        offset += count;
    }
}

OSStatus PulseInputUnit::render(RenderActionFlags*, const AudioTimeStamp*, std::uint32_t busNumber,
                                std::uint32_t numberFrames, AudioBufferList* bufferList) {
    if (!inCallback_) return audiostatus::cannotDoInCurrentContext;
    if (busNumber != inputBus || !bufferList) return audiostatus::invalidProperty;
    if (numberFrames > sliceFrames_) return audiostatus::tooManyFramesToProcess;
    const std::uint32_t channels = clientFormat_.channelsPerFrame;
    for (std::uint32_t b = 0; b < bufferList->numberBuffers; ++b) {
        AudioBuffer& buffer = bufferList->buffers[b];
        if (!buffer.data || buffer.dataByteSize < numberFrames * sizeof(float)) {
            return audiostatus::tooManyFramesToProcess;
        }
        if (!slice_ || b >= channels) {
            std::fill_n(buffer.data, numberFrames, 0.0f);
            continue;
        }
        const float* source = slice_ + b;
        for (std::uint32_t i = 0; i < numberFrames; ++i) buffer.data[i] = source[std::size_t{i} * channels];
    }
    return noErr;
}

}  // namespace wordlark
