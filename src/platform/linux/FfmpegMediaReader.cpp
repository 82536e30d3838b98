/*
 * Brings both kinds of input, a file on disk and bytes already in memory, to the one decoding
 * function, each wrapped in its own byte source. A file has to be opened first and can fail there,
 * before any decoding; after that the samples or the error of the decoder go back to the caller
 * unchanged.
 */
#include "platform/linux/FfmpegMediaReader.h"

#include "common/Log.h"
#include "platform/linux/FfmpegByteSource.h"
#include "platform/linux/FfmpegDecoder.h"

namespace wordlark {

FfmpegMediaReader::FfmpegMediaReader(FfmpegMediaReaderOptions options) : options_(options) {
    ffmpeg::configureFfmpeg();
}

MediaSamples FfmpegMediaReader::loadAudioFile(const std::filesystem::path& file, const ContinueCheck& shouldContinue) {
    return decodeFile(file, false, shouldContinue);
}

MediaSamples FfmpegMediaReader::extractAudioTrack(const std::filesystem::path& file,
                                                  const ContinueCheck& shouldContinue) {
    return decodeFile(file, true, shouldContinue);
}

MediaSamples FfmpegMediaReader::decodeBytes(std::span<const std::uint8_t> bytes, const std::string& nameHint,
                                            bool isVideo, const ContinueCheck& shouldContinue) {
    ffmpeg::MemoryByteSource source(bytes);
    return ffmpeg::decodeSpeechSamples(source, {nameHint, isVideo, options_.maxDurationSeconds}, shouldContinue);
}

MediaSamples FfmpegMediaReader::decodeFile(const std::filesystem::path& file, bool isVideo,
                                           const ContinueCheck& shouldContinue) {
    // The name without its folders is enough for the extension hint and for the log line:
    // /music/a.mp3 gives a.mp3.
    std::string name = file.filename().string();
    auto source = ffmpeg::FileByteSource::open(file);
    if (!source) {
        logLine("Media file ", name, " not opened: ", source.error().message);
        return fail(source.error());
    }
    return ffmpeg::decodeSpeechSamples(**source, {name, isVideo, options_.maxDurationSeconds}, shouldContinue);
}

}  // namespace wordlark
