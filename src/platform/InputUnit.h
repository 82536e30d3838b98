#pragma once
// An input unit records one input device. Its owner enables input, disables
// output, binds a device, reads the device's format, sets the format it wants
// (32-bit float, one buffer per channel, the device's rate and channel
// count), installs an input callback, initialises and starts it. While it
// runs, the unit calls the input callback for every slice of frames it has
// recorded; inside that callback the owner calls render() to have the frames
// copied into its own buffers. Destroying the unit disposes of it.
//
// Threading: configuration, start, stop and destruction happen on one thread
// at a time (the owner's serial queue). The input callback runs on the
// backend's audio thread; it must not block, and render() may be called only
// from inside it. Once stop() or the destructor has returned, no callback is
// running and none starts until the next start().

#include "platform/AudioHardware.h"

#include <cstdint>

namespace wordlark {

inline constexpr std::uint32_t audioFormatLinearPCM = static_cast<std::uint32_t>(detail::fourCharCode("lpcm"));
namespace formatflags {
inline constexpr std::uint32_t isFloat = 1u << 0;
inline constexpr std::uint32_t isPacked = 1u << 3;
inline constexpr std::uint32_t isNonInterleaved = 1u << 5;
}  // namespace formatflags

// A stream format (the same fields as the platform's basic description).
struct AudioStreamFormat {
    double sampleRate = 0;
    std::uint32_t formatID = 0;
    std::uint32_t formatFlags = 0;
    std::uint32_t bytesPerPacket = 0;
    std::uint32_t framesPerPacket = 0;
    std::uint32_t bytesPerFrame = 0;
    std::uint32_t channelsPerFrame = 0;
    std::uint32_t bitsPerChannel = 0;
    std::uint32_t reserved = 0;
};

struct AudioTimeStamp {
    double sampleTime = 0;        // frames recorded before this slice
    std::uint64_t hostTime = 0;   // monotonic nanoseconds when known, else 0
};

// One buffer of 32-bit float samples, one channel.
struct AudioBuffer {
    std::uint32_t numberChannels = 1;
    std::uint32_t dataByteSize = 0;  // bytes to fill; never more than the allocation
    float* data = nullptr;
};

struct AudioBufferList {
    std::uint32_t numberBuffers = 0;
    AudioBuffer* buffers = nullptr;
};

using RenderActionFlags = std::uint32_t;

// Called on the audio thread with the number of frames ready; `ioData` is
// null for input units.
using InputCallback = OSStatus (*)(void* refCon, RenderActionFlags* flags, const AudioTimeStamp* timeStamp,
                                   std::uint32_t busNumber, std::uint32_t numberFrames, AudioBufferList* ioData);

// The input element of a unit.
inline constexpr std::uint32_t inputBus = 1;

class InputUnit {
public:
    virtual ~InputUnit() = default;

    virtual OSStatus setInputEnabled(bool enabled) = 0;
    virtual OSStatus setOutputEnabled(bool enabled) = 0;
    virtual OSStatus setCurrentDevice(AudioDeviceID device) = 0;
    // Binds the system default input rather than one device: `current`, the
    // default now, gives the hardware format, and where the backend can, the
    // unit records from whatever input is the default when it starts (and
    // follows the default while it runs). A backend that cannot binds
    // `current` alone.
    virtual OSStatus setCurrentDeviceFollowingDefault(AudioDeviceID current) { return setCurrentDevice(current); }
    // The bound device's own format (rate and channel count).
    virtual OSStatus hardwareFormat(AudioStreamFormat& format) = 0;
    // The format delivered to render(); it must keep the hardware rate and
    // channel count.
    virtual OSStatus setClientFormat(const AudioStreamFormat& format) = 0;
    // Most frames one callback announces.
    virtual OSStatus maximumFramesPerSlice(std::uint32_t& frames) = 0;
    virtual OSStatus setInputCallback(InputCallback callback, void* refCon) = 0;
    virtual OSStatus initialize() = 0;
    virtual OSStatus uninitialize() = 0;
    virtual OSStatus start() = 0;
    virtual OSStatus stop() = 0;

    // Fills the first `numberFrames` frames of each buffer of `bufferList`
    // (one per channel; each buffer's dataByteSize must hold them). Only
    // from inside the input callback, with at most the announced frames.
    virtual OSStatus render(RenderActionFlags* flags, const AudioTimeStamp* timeStamp, std::uint32_t busNumber,
                            std::uint32_t numberFrames, AudioBufferList* bufferList) = 0;
};

}  // namespace wordlark
