#pragma once
// The input unit's life cycle: build and initialise it for a device, start
// or restart it, stop it, dismantle it, and forget it when its device went
// away. Owns the buffers the unit renders into, sized at configuration time
// so that the input callback never allocates.
//
// Threading: part of AudioCaptureManager; audio queue only, except
// render(), which the input callback calls on the audio thread (see the
// contract in AudioCaptureManager.h).

#include "audio/AudioDeviceSelection.h"
#include "dispatch/Queue.h"
#include "platform/AudioHardware.h"
#include "platform/InputUnit.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace wordlark {

// The input unit's life, as seen by the manager.
enum class InputUnitState {
    absent,      // no unit
    configured,  // built and initialised for a device, not running
    running,     // started
    stale,       // its device went away; rebuilt by the next configuration
};

class InputUnitHost {
public:
    struct Dependencies {
        AudioHardware& hardware;
        AudioDeviceSelection& devices;
        dispatch::Queue& audioQueue;  // where the device watch reports
        InputCallback callback;       // handed to every unit built
        void* refCon;
    };

    explicit InputUnitHost(Dependencies dependencies);
    ~InputUnitHost();
    InputUnitHost(const InputUnitHost&) = delete;
    InputUnitHost& operator=(const InputUnitHost&) = delete;

    // Called on the audio queue when the bound device went away.
    void setOnDeviceGone(std::function<void()> callback) { onDeviceGone_ = std::move(callback); }

    // Builds the unit for `uid` (none: the system default), falling back to
    // the default device when the chosen one cannot be bound.
    bool configure(const std::optional<std::string>& uid);
    // Starts the unit for `uid`, restarting the one built for it or building
    // it again.
    bool start(const std::optional<std::string>& uid);
    // Stops a running unit; it stays built.
    void stop();
    void teardown();
    // The bound device went away: the unit stops and is rebuilt by the next
    // configuration.
    void markDeviceGone();

    // Audio thread: renders `numberFrames` (at most maxFramesPerSlice) into
    // the buffers; `firstChannel` receives the first channel's frames.
    OSStatus render(RenderActionFlags* flags, const AudioTimeStamp* timeStamp, std::uint32_t numberFrames,
                    std::span<const float>& firstChannel);
    bool canRender() const { return renderBuffers_ && unit_; }

    InputUnitState state() const;
    bool isConfigured() const { return configured_; }
    bool isRunning() const { return running_; }
    // The device the unit is built for (none: the system default).
    const std::optional<std::string>& boundDeviceUID() const { return boundDeviceUID_; }
    double hardwareSampleRate() const { return hardwareSampleRate_; }
    void setHardwareSampleRate(double rate) { hardwareSampleRate_ = rate; }
    std::uint32_t hardwareChannelCount() const { return hardwareChannelCount_; }
    std::uint32_t maxFramesPerSlice() const { return maxFramesPerSlice_; }

private:
    // Owner of the buffers that the unit renders into: one buffer of
    // `frames` floats per channel.
    struct RenderBuffers {
        AudioBufferList list;
        std::unique_ptr<AudioBuffer[]> buffers;
        std::unique_ptr<float[]> storage;
        std::uint32_t frames = 0;
    };
    void allocateRenderBuffers(std::uint32_t channelCount, std::uint32_t frames);

    AudioHardware& hardware_;
    AudioDeviceSelection& devices_;
    dispatch::Queue& audioQueue_;
    InputCallback callback_;
    void* refCon_;
    std::function<void()> onDeviceGone_;

    std::unique_ptr<InputUnit> unit_;
    std::unique_ptr<RenderBuffers> renderBuffers_;
    std::optional<std::string> boundDeviceUID_;
    bool configured_ = false;
    bool running_ = false;
    double hardwareSampleRate_ = 0;
    std::uint32_t hardwareChannelCount_ = 1;
    std::uint32_t maxFramesPerSlice_ = 4096;
};

}  // namespace wordlark
