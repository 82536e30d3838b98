#pragma once
// Converts decoded blocks of any sample format, rate and channel layout to
// 16000 Hz mono float. Channels are mixed down with FFmpeg's standard
// downmix, normalised so that a sound present equally in every channel keeps
// its amplitude. A stream whose parameters change part-way (concatenated
// files, a changed rate) gets a fresh converter after the old one has been
// drained, so nothing is lost or mixed up at the seam.
//
// Thread safety: one resampler per decoding.

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

struct SwrContext;

namespace wordlark::ffmpeg {

class Resampler {
public:
    enum class Status {
        ok,
        unusableFormat,  // a rate, channel count or sample format no converter can take
        failed,          // the converter reported an error
    };

    Resampler();
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Appends the converted block to `out`. Non-finite values (from damaged
    // float data) come out as silence.
    Status append(const AVFrame& frame, std::vector<float>& out);
    // Appends what the converter still holds back at the end of the stream.
    Status flush(std::vector<float>& out);

private:
    bool matches(const AVFrame& frame) const;
    Status configure(const AVFrame& frame, std::vector<float>& out);
    Status convert(const std::uint8_t* const* input, int inputCount, std::vector<float>& out);

    SwrContext* swr_ = nullptr;
    int format_ = -1;
    int rate_ = 0;
    AVChannelLayout layout_;  // the source layout as the frames state it
};

}  // namespace wordlark::ffmpeg
