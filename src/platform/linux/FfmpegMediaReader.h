#pragma once
// The media reader on FFmpeg (libavformat, libavcodec, libswresample): the
// whole first sound track of a file as 16000 Hz mono float, decoded packet by
// packet. Files are opened by us and handed to FFmpeg as bytes; only the
// container formats of the accepted file types are read, whatever the file's
// name says; a damaged, truncated or hostile file ends in a MediaError, never
// a crash or an endless loop.
//
// Thread safety: stateless after construction; any thread, several calls at
// once. Each call blocks until the file is decoded or the call gave up.

#include "platform/MediaReader.h"

#include <cstdint>
#include <span>

namespace wordlark {

struct FfmpegMediaReaderOptions {
    // Longer sound fails with MediaErrorKind::tooLong (16 kHz float takes
    // 230 MB per hour).
    double maxDurationSeconds = 4 * 3600.0;
};

class FfmpegMediaReader final : public MediaReader {
public:
    // Turns FFmpeg's own console messages off for the process and limits
    // its single allocations (see configureFfmpeg in FfmpegDecoder.h).
    explicit FfmpegMediaReader(FfmpegMediaReaderOptions options = {});

    MediaSamples loadAudioFile(const std::filesystem::path& file, const ContinueCheck& shouldContinue = {}) override;
    MediaSamples extractAudioTrack(const std::filesystem::path& file, const ContinueCheck& shouldContinue = {}) override;

    // Decodes a file's bytes already in memory; `nameHint` is the file's
    // name (its extension helps to recognise headerless streams).
    // `isVideo` chooses the text for a file without sound.
    MediaSamples decodeBytes(std::span<const std::uint8_t> bytes, const std::string& nameHint, bool isVideo,
                             const ContinueCheck& shouldContinue = {});

private:
    MediaSamples decodeFile(const std::filesystem::path& file, bool isVideo, const ContinueCheck& shouldContinue);

    FfmpegMediaReaderOptions options_;
};

}  // namespace wordlark
