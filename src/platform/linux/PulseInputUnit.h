#pragma once
// An input unit on a PulseAudio record stream: 32-bit float at the client
// format's rate and channel count (the device's own, so the server converts
// nothing). Bound to one source, the stream records from it only (it is
// never moved to another source; it ends when its source goes away). Bound
// to the system default, the stream names no source: the server connects
// it to its default source of the moment and moves it when the default
// changes (PulseAudio and PipeWire alike), converting the format where that
// source's differs. The server's
// interleaved fragments are cut into slices of at most 4096 frames; for
// each slice the input callback runs on the server thread, and render()
// copies the slice into the caller's non-interleaved buffers. Holes in the
// stream render as silence.
//
// Threading: as InputUnit says. The input callback runs on the server
// thread with the server lock held, so it must not call into the server.

#include "platform/InputUnit.h"
#include "platform/linux/PulseContext.h"

#include <memory>

namespace wordlark {

class PulseAudioHardware;

class PulseInputUnit final : public InputUnit {
public:
    PulseInputUnit(std::shared_ptr<PulseContext> context, PulseAudioHardware& hardware);
    ~PulseInputUnit() override;
    PulseInputUnit(const PulseInputUnit&) = delete;
    PulseInputUnit& operator=(const PulseInputUnit&) = delete;

    OSStatus setInputEnabled(bool enabled) override;
    OSStatus setOutputEnabled(bool enabled) override;
    OSStatus setCurrentDevice(AudioDeviceID device) override;
    OSStatus setCurrentDeviceFollowingDefault(AudioDeviceID current) override;
    // Whether the unit is bound to the system default rather than one source.
    bool followsDefault() const { return followsDefault_; }
    OSStatus hardwareFormat(AudioStreamFormat& format) override;
    OSStatus setClientFormat(const AudioStreamFormat& format) override;
    OSStatus maximumFramesPerSlice(std::uint32_t& frames) override;
    OSStatus setInputCallback(InputCallback callback, void* refCon) override;
    OSStatus initialize() override;
    OSStatus uninitialize() override;
    OSStatus start() override;
    OSStatus stop() override;
    OSStatus render(RenderActionFlags* flags, const AudioTimeStamp* timeStamp, std::uint32_t busNumber,
                    std::uint32_t numberFrames, AudioBufferList* bufferList) override;

    static constexpr std::uint32_t maxFrames = 4096;

private:
    static void readCallback(pa_stream* stream, size_t bytes, void* userdata);
    static void stateCallback(pa_stream* stream, void* userdata);
    void deliver(const float* data, std::size_t frames);
    void closeStream();

    std::shared_ptr<PulseContext> context_;
    PulseAudioHardware& hardware_;
    bool inputEnabled_ = false;
    bool outputEnabled_ = true;
    AudioDeviceID device_ = noAudioDevice;
    std::string sourceName_;
    bool followsDefault_ = false;
    AudioStreamFormat clientFormat_{};
    bool hasClientFormat_ = false;
    InputCallback callback_ = nullptr;
    void* refCon_ = nullptr;
    bool initialized_ = false;
    pa_stream* stream_ = nullptr;

    // Server thread only: the slice being delivered.
    const float* slice_ = nullptr;  // interleaved, or null for a hole
    std::uint32_t sliceFrames_ = 0;
    bool inCallback_ = false;
    double sampleTime_ = 0;
};

}  // namespace wordlark
