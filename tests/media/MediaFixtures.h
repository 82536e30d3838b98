#pragma once
// Media files made at test time with the ffmpeg command-line tool, and cheap
// measurements of decoded tones.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace wordlark::testing {

// Whether the ffmpeg tool can be run (tests skip without it).
bool haveFfmpegTool();

// Runs `ffmpeg <arguments> <output>` quietly, overwriting the output. The
// arguments are shell words; the output path is quoted here.
bool makeMediaFile(const std::string& arguments, const std::filesystem::path& output);

// The ffmpeg input arguments of a sine tone (amplitude 1/8).
std::string sineInput(int frequency, int sampleRate, double seconds);

std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& file);
void writeFileBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);

struct ToneMeasure {
    double seconds = 0;    // at 16 kHz
    double frequency = 0;  // from upward zero crossings of the middle part
    double rms = 0;        // of the middle part
};
ToneMeasure measureTone(const std::vector<float>& samples);

}  // namespace wordlark::testing
