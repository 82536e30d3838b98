#include "MediaFixtures.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace wordlark::testing {

namespace {
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}
}  // namespace

bool haveFfmpegTool() {
    static const bool available = std::system("ffmpeg -version >/dev/null 2>&1") == 0;
    return available;
}

bool makeMediaFile(const std::string& arguments, const std::filesystem::path& output) {
    std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments + " " + quoted(output.string());
    return std::system(command.c_str()) == 0;
}

std::string sineInput(int frequency, int sampleRate, double seconds) {
    return "-f lavfi -i sine=frequency=" + std::to_string(frequency) + ":sample_rate=" + std::to_string(sampleRate) +
           ":duration=" + std::to_string(seconds);
}

std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFileBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

ToneMeasure measureTone(const std::vector<float>& samples) {
    ToneMeasure measure;
    measure.seconds = static_cast<double>(samples.size()) / 16000.0;
    // The middle half: clear of codec start-up and fade at either end.
    std::size_t begin = samples.size() / 4, end = samples.size() * 3 / 4;
    if (end <= begin) return measure;
    // Upward crossings with a little hysteresis, so codec noise around zero
    // does not count twice.
    constexpr float kBand = 0.02f;
    int crossings = 0;
    bool below = samples[begin] < 0;
    double energy = 0;
    for (std::size_t i = begin; i < end; ++i) {
        float x = samples[i];
        energy += double(x) * x;
        if (below && x > kBand) {
            ++crossings;
            below = false;
        } else if (!below && x < -kBand) {
            below = true;
        }
    }
    double span = static_cast<double>(end - begin) / 16000.0;
    measure.frequency = crossings / span;
    measure.rms = std::sqrt(energy / static_cast<double>(end - begin));
    return measure;
}

}  // namespace wordlark::testing
