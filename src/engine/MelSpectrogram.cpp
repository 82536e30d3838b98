/*
 * Turns samples into the normalized log-mel matrix. Each frame is windowed, transformed and
 * reduced to a power spectrum, which the filter bank sums into mel bands. Frames are independent
 * and can run on the pool, but the final scaling needs the maximum over all of them and so runs
 * after they are done. The FFT plan and the window are built once, on first use, and shared by all
 * threads.
 */
#include "engine/MelSpectrogram.h"

#include "engine/Fft.h"
#include "engine/ModelFile.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace wordlark::engine {
namespace {

const Fft& fft400() {
    static const Fft fft(kFftSize);
    return fft;
}

const std::vector<float>& hannWindow() {
    static const std::vector<float> window = [] {
        std::vector<float> w(kFftSize);
        // Dividing by kFftSize rather than kFftSize - 1 makes the window periodic: it is 0 at i =
        // 0 and 1 at i = 200, and the next 0 would fall at i = 400, just outside.
        for (int i = 0; i < kFftSize; ++i) w[std::size_t(i)] = float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kFftSize));
        return w;
    }();
    return window;
}

// The Slaney mel scale: 3 mels per 200 Hz up to 1 kHz, then 27 mels per
// factor 6.4 of frequency.
constexpr double kLinearHzPerMel = 200.0 / 3.0;
constexpr double kLogStartHz = 1000.0;
// 1000 / (200 / 3) = 15 mels, where both branches of the conversions meet.
constexpr double kLogStartMel = kLogStartHz / kLinearHzPerMel;

double hzToMel(double hz) {
    static const double logStep = std::log(6.4) / 27.0;
    return hz < kLogStartHz ? hz / kLinearHzPerMel : kLogStartMel + std::log(hz / kLogStartHz) / logStep;
}

double melToHz(double mel) {
    static const double logStep = std::log(6.4) / 27.0;
    return mel < kLogStartMel ? mel * kLinearHzPerMel : kLogStartHz * std::exp(logStep * (mel - kLogStartMel));
}

}  // namespace

std::vector<float> melFilterBank(int nMels) {
    if (nMels <= 0) return {};
    // The corner frequencies: nMels + 2 points evenly spaced in mels.
    const double top = hzToMel(kSampleRate / 2.0);
    std::vector<double> corners(std::size_t(nMels) + 2);
    // The top, 8 kHz, is about 45.2 mels, so with 80 filters the corners lie 45.2 / 81, or about
    // 0.56 mels, apart.
    for (std::size_t i = 0; i < corners.size(); ++i) corners[i] = melToHz(top * double(i) / double(nMels + 1));

    std::vector<float> filters(std::size_t(nMels) * kFftBins);
    for (int m = 0; m < nMels; ++m) {
        // Filter m reaches from corner m to corner m + 2, so it overlaps its neighbours by half.
        const double low = corners[std::size_t(m)], centre = corners[std::size_t(m) + 1], high = corners[std::size_t(m) + 2];
        const double area = 2.0 / (high - low);
        for (int f = 0; f < kFftBins; ++f) {
            // Bins are 16000 / 400 = 40 Hz apart.
            const double hz = double(f) * kSampleRate / kFftSize;
            const double rising = (hz - low) / (centre - low);
            const double falling = (high - hz) / (high - centre);
            // The lower of the two slopes forms the triangle; outside it one slope is negative and
            // the weight becomes 0.
            filters[std::size_t(m) * kFftBins + std::size_t(f)] = float(std::max(0.0, std::min(rising, falling)) * area);
        }
    }
    return filters;
}

LogMel computeLogMel(std::span<const float> samples, std::span<const float> filters, int nMels, ThreadPool* pool) {
    LogMel mel;
    mel.nMels = nMels;
    const std::size_t n = samples.size();
    const std::size_t length = n + kWindowSamples;  // samples + 30 s of silence
    // One second of audio, 16000 samples, gives 3100 frames, of which 100 are content.
    mel.frames = int(length / kHopLength);
    mel.contentFrames = int(n / kHopLength);
    mel.values.assign(std::size_t(nMels) * std::size_t(mel.frames), 0.0f);

    // The signal, reflected by half a window at both ends.
    constexpr int half = kFftSize / 2;
    auto sampleAt = [&](std::size_t i) -> float {
        if (i >= n) return 0.0f;
        const float v = samples[i];
        return std::isfinite(v) ? v : 0.0f;
    };
    auto paddedAt = [&](std::ptrdiff_t i) -> float {
        // i indexes the reflected signal; position 0 of the signal is i = half.
        std::ptrdiff_t j = i - half;
        // Mirrors around sample 0 without repeating it: i = 199 is position -1 and reads sample 1.
        if (j < 0) j = -j;
        if (j >= std::ptrdiff_t(length)) j = 2 * (std::ptrdiff_t(length) - 1) - j;
        return sampleAt(std::size_t(j));
    };

    const std::vector<float>& window = hannWindow();
    const Fft& fft = fft400();
    const int frames = mel.frames;
    auto computeFrames = [&](int begin, int end) {
        std::complex<float> in[kFftSize];
        std::complex<float> out[kFftSize];
        float power[kFftBins];
        for (int t = begin; t < end; ++t) {
            const std::ptrdiff_t start = std::ptrdiff_t(t) * kHopLength;
            // Frame t covers samples start - 200 to start + 199, so from start = n + 200 on it
            // holds only padding and needs no FFT.
            bool silent = start >= std::ptrdiff_t(n + half);
            if (silent) {
                std::fill(power, power + kFftBins, 0.0f);
            } else {
                for (int i = 0; i < kFftSize; ++i) in[i] = {paddedAt(start + i) * window[std::size_t(i)], 0.0f};
                fft.forward(in, out);
                for (int f = 0; f < kFftBins; ++f) power[f] = std::norm(out[f]);
            }
            for (int b = 0; b < nMels; ++b) {
                const float* filter = filters.data() + std::size_t(b) * kFftBins;
                float sum = 0;
                for (int f = 0; f < kFftBins; ++f) sum += filter[f] * power[f];
                // Each range of frames writes its own columns, so the threads need no lock. The
                // floor keeps log10 finite and turns silence into -10.
                mel.values[std::size_t(b) * std::size_t(frames) + std::size_t(t)] = std::log10(std::max(sum, 1e-10f));
            }
        }
    };
    if (pool) {
        pool->parallelRanges(frames, 64, computeFrames);
    } else {
        computeFrames(0, frames);
    }

    const float max = *std::max_element(mel.values.begin(), mel.values.end());
    // The maximum is that of the whole recording, not of a window. Clamping to 8 below it leaves a
    // span of at most 2 after the division by 4; pure silence becomes (-10 + 4) / 4 = -1.5
    // throughout.
    const float floor = max - 8.0f;
    for (float& v : mel.values) v = (std::max(v, floor) + 4.0f) / 4.0f;
    return mel;
}

}  // namespace wordlark::engine
