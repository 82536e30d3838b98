// Building, starting, stopping and dismantling the input unit.

#include "audio/InputUnitHost.h"

#include "common/Log.h"

#include <algorithm>

namespace wordlark {

namespace {

std::string deviceLabel(const std::optional<std::string>& uid) { return uid ? *uid : std::string("system default"); }

}  // namespace

InputUnitHost::InputUnitHost(Dependencies dependencies)
    : hardware_(dependencies.hardware),
      devices_(dependencies.devices),
      audioQueue_(dependencies.audioQueue),
      callback_(dependencies.callback),
      refCon_(dependencies.refCon) {}

InputUnitHost::~InputUnitHost() { teardown(); }

InputUnitState InputUnitHost::state() const {
    if (!unit_) return InputUnitState::absent;
    if (!configured_) return InputUnitState::stale;
    return running_ ? InputUnitState::running : InputUnitState::configured;
}

bool InputUnitHost::start(const std::optional<std::string>& uid) {
    if (configured_ && boundDeviceUID_ == uid) {
        if (running_) return true;
        if (unit_) {
            const OSStatus status = unit_->start();
            if (status == noErr) {
                running_ = true;
                logLine("AUHAL restarted for device: ", deviceLabel(uid));
                return true;
            }
            logLine("AUHAL restart failed (OSStatus ", status, ") — rebuilding");
            configured_ = false;
        }
    }

    if (!configure(uid) || !unit_) return false;

    const OSStatus status = unit_->start();
    if (status != noErr) {
        logLine("AudioOutputUnitStart failed (OSStatus ", status, ")");
        teardown();
        return false;
    }
    running_ = true;
    logLine("AUHAL started for device: ", deviceLabel(boundDeviceUID_));
    return true;
}

bool InputUnitHost::configure(const std::optional<std::string>& uid) {
    teardown();

    const AudioDeviceID chosenDevice = devices_.prepareToBind(uid);

    if (!hardware_.hasInputUnitComponent()) {
        logLine("Failed to find HALOutput audio component");
        return false;
    }
    std::unique_ptr<InputUnit> unit;
    OSStatus status = hardware_.newInputUnit(unit);
    if (status != noErr || !unit) {
        logLine("AudioComponentInstanceNew failed (OSStatus ", status, ")");
        return false;
    }
    unit_ = std::move(unit);

    auto fail = [this](const auto&... message) {
        logLine(message...);
        teardown();
        return false;
    };

    if ((status = unit_->setInputEnabled(true)) != noErr) {
        return fail("Failed to enable input (OSStatus ", status, ")");
    }
    if ((status = unit_->setOutputEnabled(false)) != noErr) {
        return fail("Failed to disable output (OSStatus ", status, ")");
    }

    AudioDeviceID boundID = noAudioDevice;
    if (chosenDevice != noAudioDevice) {
        status = unit_->setCurrentDevice(chosenDevice);
        if (status == noErr) {
            boundID = chosenDevice;
        } else {
            logLine("Failed to set audio device (OSStatus ", status, "), using system default");
        }
    }
    if (boundID == noAudioDevice) {
        // The system default: the unit follows it, so a recording starts on
        // whatever input the desktop's default is then (the one the menu
        // names), not on the one that was the default when it was built.
        boundID = devices_.readDefaultInputDevice();
        if (boundID != noAudioDevice && (status = unit_->setCurrentDeviceFollowingDefault(boundID)) != noErr) {
            logLine("Failed to set default input device (OSStatus ", status, ")");
        }
    }

    AudioStreamFormat hardwareFormat{};
    status = unit_->hardwareFormat(hardwareFormat);
    if (status != noErr || !(hardwareFormat.sampleRate > 0) || hardwareFormat.channelsPerFrame == 0) {
        return fail("Failed to query hardware format (OSStatus ", status, ") — rate: ", hardwareFormat.sampleRate,
                    ", ch: ", hardwareFormat.channelsPerFrame);
    }
    hardwareSampleRate_ = hardwareFormat.sampleRate;
    hardwareChannelCount_ = hardwareFormat.channelsPerFrame;
    logLine("Hardware format: ", hardwareSampleRate_, " Hz, ", hardwareChannelCount_, " ch");

    AudioStreamFormat clientFormat{};
    clientFormat.sampleRate = hardwareSampleRate_;
    clientFormat.formatID = audioFormatLinearPCM;
    clientFormat.formatFlags = formatflags::isFloat | formatflags::isPacked | formatflags::isNonInterleaved;
    clientFormat.bytesPerPacket = 4;
    clientFormat.framesPerPacket = 1;
    clientFormat.bytesPerFrame = 4;
    clientFormat.channelsPerFrame = hardwareChannelCount_;
    clientFormat.bitsPerChannel = 32;
    if ((status = unit_->setClientFormat(clientFormat)) != noErr) {
        return fail("Failed to set output format (OSStatus ", status, ")");
    }

    std::uint32_t maxFrames = 4096;
    (void)unit_->maximumFramesPerSlice(maxFrames);  // keeps 4096 when unreadable
    maxFramesPerSlice_ = maxFrames;
    allocateRenderBuffers(hardwareChannelCount_, maxFramesPerSlice_);

    if ((status = unit_->setInputCallback(callback_, refCon_)) != noErr) {
        return fail("Failed to set input callback (OSStatus ", status, ")");
    }
    if ((status = unit_->initialize()) != noErr) {
        return fail("AudioUnitInitialize failed (OSStatus ", status, ")");
    }

    devices_.watch(boundID, audioQueue_, onDeviceGone_);
    configured_ = true;
    boundDeviceUID_ = uid;
    logLine("AUHAL configured for device: ", deviceLabel(uid));
    return true;
}

void InputUnitHost::stop() {
    if (running_ && unit_) {
        unit_->stop();
        running_ = false;
    }
}

void InputUnitHost::teardown() {
    devices_.stopWatching(audioQueue_);
    if (unit_) {
        if (running_) {
            unit_->stop();
            running_ = false;
        }
        unit_->uninitialize();
        unit_.reset();
    }
    renderBuffers_.reset();
    configured_ = false;
    boundDeviceUID_.reset();
}

void InputUnitHost::markDeviceGone() {
    stop();
    configured_ = false;
    boundDeviceUID_.reset();
    devices_.stopWatching(audioQueue_);
}

void InputUnitHost::allocateRenderBuffers(std::uint32_t channelCount, std::uint32_t frames) {
    renderBuffers_.reset();
    channelCount = std::max<std::uint32_t>(channelCount, 1);
    auto buffers = std::make_unique<RenderBuffers>();
    buffers->frames = frames;
    buffers->buffers = std::make_unique<AudioBuffer[]>(channelCount);
    buffers->storage = std::make_unique<float[]>(std::size_t{channelCount} * frames);
    for (std::uint32_t channel = 0; channel < channelCount; ++channel) {
        AudioBuffer& buffer = buffers->buffers[channel];
        buffer.numberChannels = 1;
        buffer.dataByteSize = frames * sizeof(float);
        buffer.data = buffers->storage.get() + std::size_t{channel} * frames;
    }
    buffers->list.numberBuffers = channelCount;
    buffers->list.buffers = buffers->buffers.get();
    renderBuffers_ = std::move(buffers);
}

// The unit and the buffers change only while the unit is stopped, so they
// are stable for the whole callback.
OSStatus InputUnitHost::render(RenderActionFlags* flags, const AudioTimeStamp* timeStamp,
                               std::uint32_t numberFrames, std::span<const float>& firstChannel) {
    firstChannel = {};
    RenderBuffers* buffers = renderBuffers_.get();
    InputUnit* unit = unit_.get();
    if (!buffers || !unit) return noErr;

    // A unit never announces more than its maximum frames per slice. Should
    // one do so, only the first maxFramesPerSlice frames are rendered and
    // kept, so the buffers are never overrun.
    const std::uint32_t frames = std::min(numberFrames, buffers->frames);
    for (std::uint32_t i = 0; i < buffers->list.numberBuffers; ++i) {
        buffers->list.buffers[i].dataByteSize = frames * sizeof(float);
    }
    const OSStatus status = unit->render(flags, timeStamp, inputBus, frames, &buffers->list);
    if (status != noErr) return status;

    // The first channel only; other channels are rendered and ignored.
    const float* samples = buffers->list.buffers[0].data;
    if (samples && frames > 0) firstChannel = {samples, frames};
    return noErr;
}

}  // namespace wordlark
