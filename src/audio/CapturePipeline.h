#pragma once
// The capture's data path: the level meter and the lock-free hand-off on
// the audio thread, and on the audio queue the drain of that hand-off into
// the recording, converted to 16 kHz as its frames arrive.
//
// Threading: part of AudioCaptureManager (see the contract in
// AudioCaptureManager.h). handOff() runs on the audio thread and never
// blocks, takes no lock and does not allocate; everything else runs on the
// audio queue. isCapturing() and generation() may be read anywhere.

#include "audio/Resample.h"
#include "audio/SampleHandoff.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace wordlark {

class CapturePipeline {
public:
    CapturePipeline();
    CapturePipeline(const CapturePipeline&) = delete;
    CapturePipeline& operator=(const CapturePipeline&) = delete;

    bool isCapturing() const { return isCapturing_.load(std::memory_order_acquire); }
    // Counts captures; frames carry the generation they were rendered in.
    std::uint64_t generation() const { return captureGeneration_.load(std::memory_order_acquire); }
    // Bytes the running capture's samples take.
    std::size_t recordingBytes() const { return recording_.bytesHeld(); }

    // Audio thread: meters the frames and hands them to the audio queue
    // when a capture runs.
    void handOff(std::span<const float> samples, std::uint64_t generation);

    // Audio queue. Moves every handed-off block of the running capture into
    // the recording (blocks of an earlier capture, or that arrive after the
    // stop, are dropped); the latest level, if a block was kept.
    std::optional<float> drain();
    // Drops what an earlier capture left and opens a new generation.
    void prepare();
    // Frames from now on are recorded, converted from `hardwareRate`.
    void begin(double hardwareRate);
    // Frames from now on are dropped.
    void end() { isCapturing_.store(false, std::memory_order_release); }
    // Frames recorded since begin(), at the hardware rate.
    std::uint64_t inputCount() const { return recording_.inputCount(); }
    // The recording at 16 kHz from index `from` on, as converted so far.
    std::vector<float> convertedFrom(std::size_t from) const { return recording_.convertedFrom(from); }
    // The whole recording at 16 kHz; the pipeline holds none afterwards.
    std::vector<float> finish();

private:
    StreamingResampler recording_;
    std::atomic<bool> isCapturing_{false};
    std::atomic<float> peakRMS_{0};
    std::atomic<std::uint64_t> captureGeneration_{0};
    SampleHandoff handoff_;
};

}  // namespace wordlark
