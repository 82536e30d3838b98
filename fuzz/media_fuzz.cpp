// Feeds arbitrary bytes to the media decoder. The first byte picks the file
// name the rest arrives under (its extension steers FFmpeg's format probe and
// chooses audio or video handling); the decoder must answer every input with
// an error or finite samples, without crashing, leaking or hanging.
//
// Seeds: any small accepted media file with one leading selector byte, e.g.
//   ffmpeg -f lavfi -i sine=duration=0.5 -ac 2 t.mp3 && { printf '\001'; cat t.mp3; } > corpus/mp3
// Run: nice -n 19 ./media_fuzz -jobs=1 -max_len=65536 corpus/

#include "common/Log.h"
#include "platform/linux/FfmpegMediaReader.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {
// Index by the leading byte modulo the count; the last four are video names.
constexpr std::array<const char*, 11> kNames = {"f.wav", "f.mp3", "f.m4a", "f.aiff", "f.aif", "f.caf",
                                                 "f.flac", "f.mov", "f.mp4", "f.m4v", "f.3gp"};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static wordlark::ScopedLogSink quiet([](std::string_view) {});
    // Ten minutes of output at most keeps every input within the fuzzer's
    // memory limit while still letting headers claim odd lengths.
    static wordlark::FfmpegMediaReader reader({.maxDurationSeconds = 600});
    if (size == 0) return 0;
    std::size_t pick = data[0] % kNames.size();
    auto samples = reader.decodeBytes({data + 1, size - 1}, kNames[pick], pick >= 7);
    if (samples.ok()) {
        for (float x : *samples) {
            if (!std::isfinite(x)) std::abort();
        }
    } else if (samples.error().message.empty() || samples.error().kind == wordlark::MediaErrorKind::cancelled) {
        std::abort();
    }
    return 0;
}
