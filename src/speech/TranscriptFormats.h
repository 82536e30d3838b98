#pragma once
// A file's transcript with times, and the formats it is saved or printed
// in: plain text, SubRip subtitles (.srt), WebVTT subtitles (.vtt) and JSON
// (the text, and segments with start, end, text and their tokens with
// probabilities).
//
// Pure functions; any thread.

#include "speech/SpeechEngine.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wordlark {

enum class TranscriptFormat { txt, srt, vtt, json };

// The format for "txt", "srt", "vtt" or "json"; none for anything else.
std::optional<TranscriptFormat> transcriptFormatNamed(std::string_view name);
// Its name, which is also the file extension.
std::string_view transcriptFormatName(TranscriptFormat format);

// The segments of the engine's results on the time line of the file: moved
// back by the `leadingSilence` seconds of padding put in front of the audio
// and kept within [0, duration]; each starts no earlier than the one before
// it ends and ends no earlier than it starts. Texts lose the engine's
// markers and surrounding white space; segments left empty are dropped.
std::vector<TranscriptionSegment> fileSegments(const std::vector<TranscriptionResult>& results,
                                               double leadingSilence, double duration);

// The transcript in `format`: `text` as it stands for txt, the segments for
// the others (json carries `text` as well).
std::string formatTranscript(TranscriptFormat format, const std::string& text,
                             const std::vector<TranscriptionSegment>& segments);

}  // namespace wordlark
