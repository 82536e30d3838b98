// Decoding a one-hour file to 16 kHz mono float samples: an MP3 (stereo,
// 44.1 kHz, 128 kbit/s), made once with the ffmpeg tool next to this
// executable and kept for later runs. Reports how many times faster than
// real time the decoding runs and the process's peak resident memory, which
// should stay near the size of the output (230 MB per hour), however large
// the input.

#include "platform/linux/FfmpegMediaReader.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr double kSeconds = 3600;

std::filesystem::path oneHourMp3() {
    auto file = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "media-bench-1h.mp3";
    if (!std::filesystem::exists(file)) {
        auto partial = file;
        partial += ".partial.mp3";
        std::string command =
            "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi "
            "-i 'sine=frequency=440:sample_rate=44100:duration=3600' -af 'pan=stereo|c0=c0|c1=c0' "
            "-c:a libmp3lame -b:a 128k '" + partial.string() + "'";
        if (std::system(command.c_str()) == 0) std::filesystem::rename(partial, file);
    }
    return file;
}

// Peak resident memory of the process so far, in MB.
double peakResidentMegabytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

void BM_DecodeOneHourMp3(benchmark::State& state) {
    auto file = oneHourMp3();
    if (!std::filesystem::exists(file)) {
        state.SkipWithError("the ffmpeg tool could not make the one-hour file");
        return;
    }
    wordlark::FfmpegMediaReader reader;
    std::size_t samples = 0;
    for (auto _ : state) {
        auto decoded = reader.loadAudioFile(file);
        if (!decoded) {
            state.SkipWithError(decoded.error().message.c_str());
            return;
        }
        samples = decoded->size();
        benchmark::DoNotOptimize(decoded->data());
    }
    state.counters["times_realtime"] =
        benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["output_MB"] = static_cast<double>(samples * sizeof(float)) / (1024.0 * 1024.0);
    state.counters["input_MB"] = static_cast<double>(std::filesystem::file_size(file)) / (1024.0 * 1024.0);
    state.counters["peak_rss_MB"] = peakResidentMegabytes();
}
BENCHMARK(BM_DecodeOneHourMp3)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

}  // namespace
