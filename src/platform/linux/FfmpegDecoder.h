#pragma once
// The decoding pipeline behind the media reader: recognise the container,
// take its first sound track, decode it packet by packet and resample every
// decoded block at once to 16000 Hz mono float, appended to the result. Only
// the result grows with the length of the file; the compressed input is read
// through a small buffer.
//
// Untrusted input is expected: only the container formats of the accepted
// file types are opened, nested files and URLs are never followed, the bytes
// read are budgeted, the output length is capped, and packets that fail to
// decode are skipped (a file whose every packet fails is an error).
//
// Thread safety: every call has its own FFmpeg state; calls may run at once
// on different threads. `shouldContinue` runs on the calling thread.

#include "platform/MediaReader.h"
#include "platform/linux/FfmpegByteSource.h"

#include <cstddef>
#include <string>

namespace wordlark::ffmpeg {

inline constexpr int kSpeechSampleRate = 16000;

struct DecodeSettings {
    std::string nameHint;            // the file's name: its extension helps to recognise headerless streams
    bool isVideo = false;            // chooses the text for a file without sound
    double maxDurationSeconds = 4 * 3600.0;  // longer sound fails with tooLong
};

// The largest single block FFmpeg may allocate. Decoding sound never needs
// more than a few MiB at once (the largest are index tables of long files),
// but a damaged header can make a demuxer allocate and clear whatever size it
// states, up to 2 GiB, for a file of a hundred bytes.
inline constexpr std::size_t kFfmpegAllocationLimit = 64 * 1024 * 1024;

// Once per process: turns FFmpeg's own console messages off (failures are
// reported through the returned errors and one diagnostic line instead) and
// sets FFmpeg's allocation limit. Both settings are process-wide.
void configureFfmpeg();

// Asks `shouldContinue` before starting and before every decoded block.
MediaSamples decodeSpeechSamples(ByteSource& source, const DecodeSettings& settings,
                                 const MediaReader::ContinueCheck& shouldContinue);

}  // namespace wordlark::ffmpeg
