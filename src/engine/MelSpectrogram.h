#pragma once
// The log-mel front end of Whisper: 16 kHz samples, a periodic Hann window of
// 400 samples every 160 samples (centred frames, reflected at the edges), the
// power spectrum, the model's mel filter bank, log10 with a floor of 1e-10,
// values clamped to (maximum − 8), then (x + 4) / 4.
//
// The samples are followed by 30 s of silence before framing, so every
// 30-second window that starts inside the audio lies inside the result.
// Non-finite samples count as silence.

#include "engine/ThreadPool.h"

#include <span>
#include <vector>

namespace wordlark::engine {

inline constexpr int kSampleRate = 16000;
inline constexpr int kFftSize = 400;
inline constexpr int kHopLength = 160;
inline constexpr int kWindowFrames = 3000;               // 30 s of frames
inline constexpr int kWindowSamples = kWindowFrames * kHopLength;  // 480000

struct LogMel {
    int nMels = 0;
    int frames = 0;         // columns of `values`: content frames + one window of padding
    int contentFrames = 0;  // frames that cover the samples themselves
    std::vector<float> values;  // nMels rows × frames columns

    const float* row(int mel) const { return values.data() + std::size_t(mel) * std::size_t(frames); }
};

// The mel filter bank Whisper's models were trained with: `nMels` triangular
// filters over the 201 bins of a 400-point FFT at 16 kHz, on the Slaney mel
// scale (linear below 1 kHz, logarithmic above), centred at nMels + 2 points
// spaced evenly in mels from 0 Hz to 8 kHz, each scaled to unit area
// (2 / its width in Hz) — librosa's filters.mel with its default scale and
// norm="slaney". nMels × 201 values, row-major; model files store the same
// numbers.
std::vector<float> melFilterBank(int nMels);

// `filters`: nMels × 201 values. `pool` may be null.
LogMel computeLogMel(std::span<const float> samples, std::span<const float> filters, int nMels, ThreadPool* pool);

}  // namespace wordlark::engine
