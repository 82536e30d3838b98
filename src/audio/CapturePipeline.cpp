// The data path: the input callback's level meter, the hand-off to the audio
// queue and the accumulation at 16 kHz.

#include "audio/CapturePipeline.h"

#include "common/Log.h"

#include <algorithm>
#include <cmath>

namespace wordlark {

namespace {

// Room for about ten seconds at 48 kHz between two drains of the hand-off.
constexpr std::size_t handoffSamples = std::size_t{1} << 19;
constexpr std::size_t handoffBlocks = std::size_t{1} << 13;
constexpr double recordingRate = 16000;

}  // namespace

CapturePipeline::CapturePipeline() : handoff_(handoffSamples, handoffBlocks) {}

// Runs on the audio thread. Reads the capture flag and keeps the peak meter;
// everything else is handed off.
void CapturePipeline::handOff(std::span<const float> samples, std::uint64_t generation) {
    const auto frames = static_cast<std::uint32_t>(samples.size());
    float sum = 0;
    for (std::uint32_t i = 0; i < frames; ++i) sum += samples[i] * samples[i];

    if (!isCapturing_.load(std::memory_order_acquire)) return;

    const float rms = std::sqrt(sum / static_cast<float>(frames));
    float peak = peakRMS_.load(std::memory_order_relaxed);
    peak = peak < rms ? rms : peak * 0.995f;
    peakRMS_.store(peak, std::memory_order_relaxed);
    const float level = peak > 0.001f ? std::min(rms / peak, 1.0f) : 0.0f;

    handoff_.push(samples.data(), frames, generation, level);
}

std::optional<float> CapturePipeline::drain() {
    std::optional<float> level;
    handoff_.drain([&](const SampleHandoff::Block& block, std::span<const float> head, std::span<const float> tail) {
        if (!isCapturing_.load(std::memory_order_relaxed) ||
            captureGeneration_.load(std::memory_order_relaxed) != block.generation) {
            return;
        }
        recording_.append(head);
        recording_.append(tail);
        level = block.level;
    });
    if (const std::uint64_t lost = handoff_.takeLostFrames(); lost > 0) {
        logLine("Audio hand-off full — ", lost, " frames lost");
    }
    return level;
}

void CapturePipeline::prepare() {
    recording_ = {};
    peakRMS_.store(0, std::memory_order_relaxed);
    captureGeneration_.fetch_add(1, std::memory_order_acq_rel);  // wraps
}

void CapturePipeline::begin(double hardwareRate) {
    recording_ = StreamingResampler(hardwareRate, recordingRate);
    isCapturing_.store(true, std::memory_order_release);
}

std::vector<float> CapturePipeline::finish() {
    // Converted while recording: the same samples as converting it all now.
    std::vector<float> out = recording_.finish();
    recording_ = {};
    return out;
}

}  // namespace wordlark
