#include "platform/linux/FfmpegResampler.h"

#include "platform/linux/FfmpegDecoder.h"

#include <cmath>
#include <cstdint>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace wordlark::ffmpeg {

namespace {
// Real recordings range from 8 kHz telephone audio to 384 kHz studio files;
// a rate far outside that only comes from a damaged header and would make a
// single block expand enormously.
constexpr int kMinimumRate = 1000;
constexpr int kMaximumRate = 1'000'000;
constexpr int kMaximumChannels = 64;  // what the converter supports

SwrContext* makeConverter(const AVChannelLayout& source, AVSampleFormat format, int rate) {
    AVChannelLayout mono;
    av_channel_layout_default(&mono, 1);
    SwrContext* swr = nullptr;
    // (The function copies the layouts; it only lacks the const.)
    if (swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_FLT, kSpeechSampleRate, const_cast<AVChannelLayout*>(&source),
                            format, rate, 0, nullptr) < 0)
        return nullptr;
    // Without a ceiling the float downmix sums channels (stereo → 1.41 × the
    // amplitude); with it the mix matrix is normalised to unity gain.
    if (av_opt_set_double(swr, "rematrix_maxval", 1.0, 0) < 0 || swr_init(swr) < 0) swr_free(&swr);
    return swr;
}
}  // namespace

Resampler::Resampler() { layout_ = AVChannelLayout{}; }

Resampler::~Resampler() {
    swr_free(&swr_);
    av_channel_layout_uninit(&layout_);
}

bool Resampler::matches(const AVFrame& frame) const {
    return swr_ && frame.format == format_ && frame.sample_rate == rate_ &&
           av_channel_layout_compare(&frame.ch_layout, &layout_) == 0;
}

Resampler::Status Resampler::configure(const AVFrame& frame, std::vector<float>& out) {
    if (swr_) {
        if (Status drained = flush(out); drained != Status::ok) return drained;
        swr_free(&swr_);
    }
    int channels = frame.ch_layout.nb_channels;
    auto format = static_cast<AVSampleFormat>(frame.format);
    if (frame.sample_rate < kMinimumRate || frame.sample_rate > kMaximumRate || channels <= 0 ||
        channels > kMaximumChannels || frame.format < 0 || av_get_bytes_per_sample(format) <= 0)
        return Status::unusableFormat;

    // A layout that names its channels is mixed by their positions; when the
    // positions are unknown or cannot be mixed, the usual layout for that
    // many channels stands in.
    if (frame.ch_layout.order != AV_CHANNEL_ORDER_UNSPEC) swr_ = makeConverter(frame.ch_layout, format, frame.sample_rate);
    if (!swr_) {
        AVChannelLayout fallback;
        av_channel_layout_default(&fallback, channels);
        swr_ = makeConverter(fallback, format, frame.sample_rate);
        av_channel_layout_uninit(&fallback);
    }
    if (!swr_) return Status::unusableFormat;

    av_channel_layout_uninit(&layout_);
    if (av_channel_layout_copy(&layout_, &frame.ch_layout) < 0) {
        swr_free(&swr_);
        return Status::failed;
    }
    format_ = frame.format;
    rate_ = frame.sample_rate;
    return Status::ok;
}

Resampler::Status Resampler::append(const AVFrame& frame, std::vector<float>& out) {
    if (frame.nb_samples <= 0) return Status::ok;
    if (!matches(frame)) {
        if (Status configured = configure(frame, out); configured != Status::ok) return configured;
    }
    return convert(frame.extended_data, frame.nb_samples, out);
}

Resampler::Status Resampler::flush(std::vector<float>& out) {
    if (!swr_) return Status::ok;
    for (;;) {
        std::size_t before = out.size();
        if (Status status = convert(nullptr, 0, out); status != Status::ok) return status;
        if (out.size() == before) return Status::ok;
    }
}

Resampler::Status Resampler::convert(const std::uint8_t* const* input, int inputCount, std::vector<float>& out) {
    int capacity = swr_get_out_samples(swr_, inputCount);
    if (capacity < 0) return Status::failed;
    if (capacity == 0) return Status::ok;
    std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(capacity));
    auto* destination = reinterpret_cast<std::uint8_t*>(out.data() + start);
    int produced = swr_convert(swr_, &destination, capacity, const_cast<const std::uint8_t**>(input), inputCount);
    if (produced < 0) {
        out.resize(start);
        return Status::failed;
    }
    out.resize(start + static_cast<std::size_t>(produced));
    for (std::size_t i = start; i < out.size(); ++i) {
        if (!std::isfinite(out[i])) out[i] = 0.0f;
    }
    return Status::ok;
}

}  // namespace wordlark::ffmpeg
