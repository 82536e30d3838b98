// Cost of the capture path: one input callback (render, meter, hand-off)
// and the conversion of a recording to 16 kHz.

#include "audio/AudioCaptureManager.h"
#include "audio/Resample.h"
#include "common/Log.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace wordlark {
namespace {

// Queues whose work runs only when the benchmark says so, outside the
// timed region.
class HeldQueue final : public dispatch::Queue {
public:
    // Held until the next runPending(), even when posted from the thread that later drains the
    // queue, so no posted work slips into a timed callback.
    void async(dispatch::Task task) override { tasks_.push_back(std::move(task)); }
    // The delay is dropped: a delayed task joins the same list as the others and runs in the next
    // round, in posting order. Cancellation is checked when the task runs, so an item cancelled at
    // any time before that does nothing.
    std::shared_ptr<dispatch::WorkItem> asyncAfter(double, dispatch::Task task) override {
        auto item = std::make_shared<dispatch::WorkItem>();
        tasks_.push_back([item, task = std::move(task)] {
            if (!item->isCancelled()) task();
        });
        return item;
    }
    const std::string& label() const override { return label_; }
    // Moves the list out before running it, so a task may post to this queue without disturbing
    // the loop. What it posts waits for the next call, which lets a timer that re-arms itself end
    // the round instead of spinning forever. Returns whether there was anything to run.
    bool runPending() {
        auto tasks = std::move(tasks_);
        tasks_.clear();
        for (auto& task : tasks) task();
        return !tasks.empty();
    }

private:
    std::vector<dispatch::Task> tasks_;
    std::string label_ = "held";
};

// Main and global work share one queue, and every serial queue asked for is the same audio queue,
// so runRound() reaches all work wherever it was posted.
class HeldDispatcher final : public dispatch::Dispatcher {
public:
    dispatch::Queue& mainQueue() override { return main_; }
    dispatch::Queue& globalQueue() override { return main_; }
    std::shared_ptr<dispatch::Queue> makeSerialQueue(std::string) override { return audio_; }
    const dispatch::Clock& clock() const override { return clock_; }
    // Runs main and audio work; the drain timer re-arms itself, so one
    // round at a time.
    void runRound() {
        // Audio goes first, so what it posts to the main queue still runs in this round; audio
        // work posted by the main queue waits for the next one.
        audio_->runPending();
        main_.runPending();
    }

private:
    // Time stands still at 0: nothing here becomes due by the clock, only by a round.
    struct ZeroClock final : dispatch::Clock {
        double now() const override { return 0; }
    } clock_;
    HeldQueue main_;
    std::shared_ptr<HeldQueue> audio_ = std::make_shared<HeldQueue>();
};

// A unit that renders a prepared block of frames.
class BenchUnit final : public InputUnit {
public:
    // The block is planar, 4096 frames per channel one after the other, filled once from a fixed
    // seed so that every run meters the same samples and no random numbers are drawn while timing.
    BenchUnit(double rate, std::uint32_t channels) : rate_(rate), channels_(channels) {
        std::mt19937 random(1);
        std::uniform_real_distribution<float> amplitude(-0.5f, 0.5f);
        frames_.resize(std::size_t{channels} * 4096);
        for (float& v : frames_) v = amplitude(random);
    }
    OSStatus setInputEnabled(bool) override { return noErr; }
    OSStatus setOutputEnabled(bool) override { return noErr; }
    OSStatus setCurrentDevice(AudioDeviceID) override { return noErr; }
    // Sets just the rate and the channel count; other fields keep what the caller put there.
    OSStatus hardwareFormat(AudioStreamFormat& format) override {
        format.sampleRate = rate_;
        format.channelsPerFrame = channels_;
        return noErr;
    }
    OSStatus setClientFormat(const AudioStreamFormat&) override { return noErr; }
    // Matches the 4096 frames prepared per channel, the most that render() can copy for one
    // buffer.
    OSStatus maximumFramesPerSlice(std::uint32_t& frames) override {
        frames = 4096;
        return noErr;
    }
    OSStatus setInputCallback(InputCallback callback, void* refCon) override {
        callback_ = callback;
        refCon_ = refCon;
        return noErr;
    }
    OSStatus initialize() override { return noErr; }
    OSStatus uninitialize() override { return noErr; }
    OSStatus start() override { return noErr; }
    OSStatus stop() override { return noErr; }
    OSStatus render(RenderActionFlags*, const AudioTimeStamp*, std::uint32_t, std::uint32_t frames,
                    AudioBufferList* list) override {
        // One buffer per channel: buffer 1 starts at sample 4096 of the block. The list may hold
        // no more buffers than the unit has channels, and `frames` may not exceed 4096, or the
        // copy reads the wrong channel or past the block.
        for (std::uint32_t b = 0; b < list->numberBuffers; ++b) {
            std::memcpy(list->buffers[b].data, frames_.data() + std::size_t{b} * 4096, frames * sizeof(float));
        }
        return noErr;
    }
    // Plays the part of the audio system's input thread. The callback gets no buffer list, as is
    // usual for input, so the frames have to be fetched through render(). A callback must have
    // been installed first.
    OSStatus callback(std::uint32_t frames) {
        RenderActionFlags flags = 0;
        AudioTimeStamp timeStamp{};
        return callback_(refCon_, &flags, &timeStamp, inputBus, frames, nullptr);
    }

private:
    double rate_;
    std::uint32_t channels_;
    std::vector<float> frames_;
    InputCallback callback_ = nullptr;
    void* refCon_ = nullptr;
};

// A system with a single built-in input device, number 2, whose nominal rate is also the one its
// unit reports.
class BenchHardware final : public AudioHardware {
public:
    BenchHardware(double rate, std::uint32_t channels) : rate_(rate), channels_(channels) {}
    // Not owned: points to the unit made last, whose owner is whoever called newInputUnit(). It is
    // null before the first one and valid only while that owner keeps the unit, so read it anew
    // for each callback.
    BenchUnit* unit = nullptr;
    OSStatus defaultInputDevice(AudioDeviceID& device) override {
        device = 2;
        return noErr;
    }
    OSStatus devices(std::vector<AudioDeviceID>& devices) override {
        devices = {2};
        return noErr;
    }
    OSStatus deviceUID(AudioDeviceID, std::string& uid) override {
        uid = "bench";
        return noErr;
    }
    OSStatus deviceName(AudioDeviceID, std::string& name) override {
        name = "bench";
        return noErr;
    }
    OSStatus nominalSampleRate(AudioDeviceID, double& rate) override {
        rate = rate_;
        return noErr;
    }
    OSStatus inputStreamCount(AudioDeviceID, std::uint32_t& count) override {
        count = 1;
        return noErr;
    }
    OSStatus transportType(AudioDeviceID, std::uint32_t& type) override {
        type = transport::builtIn;
        return noErr;
    }
    // Listeners are accepted and dropped, so no device change is ever reported during a run.
    OSStatus addPropertyListener(AudioObjectID, AudioProperty, dispatch::Queue&, PropertyListenerHandle) override {
        return noErr;
    }
    OSStatus removePropertyListener(AudioObjectID, AudioProperty, dispatch::Queue&,
                                    const PropertyListenerHandle&) override {
        return noErr;
    }
    bool hasInputUnitComponent() override { return true; }
    OSStatus newInputUnit(std::unique_ptr<InputUnit>& made) override {
        auto created = std::make_unique<BenchUnit>(rate_, channels_);
        // Taken before the move below, which leaves `created` empty.
        unit = created.get();
        made = std::move(created);
        return noErr;
    }

private:
    double rate_;
    std::uint32_t channels_;
};

struct Authorized final : MediaAuthorization {
    AuthorizationStatus microphoneStatus() override { return AuthorizationStatus::authorized; }
    void requestMicrophoneAccess(std::function<void(bool)> completion) override { completion(true); }
};

struct NoLog final : UnifiedLog {
    void log(std::string_view, LogLevel, std::string_view) override {}
};

// One input callback of `frames` frames on a device of `channels`
// channels, capture running: render, meter and hand-off. The audio queue's
// collection of the frames runs between batches, outside the timing.
void BM_RenderCallback(benchmark::State& state) {
    const auto frames = static_cast<std::uint32_t>(state.range(0));
    const auto channels = static_cast<std::uint32_t>(state.range(1));
    ScopedLogSink quiet([](std::string_view) {});
    HeldDispatcher dispatcher;
    BenchHardware hardware(48000, channels);
    Authorized authorization;
    NoLog log;
    auto manager = AudioCaptureManager::create(
        {.dispatcher = dispatcher, .hardware = hardware, .authorization = authorization, .unifiedLog = log,
         .bundleIdentifier = "bench"});
    // Ends the recording, discards its samples and begins a new one; the round then runs the work
    // this left on the queues.
    auto restart = [&] {
        manager->stopCapture(0, [](std::optional<std::vector<float>>) {});
        manager->startCapture();
        dispatcher.runRound();
    };
    // Needed before the loop, since hardware.unit is null until a unit has been made.
    restart();

    std::size_t callbacks = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(hardware.unit->callback(frames));
        // Pausing the timer has a cost of its own, so collection is done once per 64 callbacks:
        // 30720 frames, or 0.64 s of sound, at 480 frames each.
        if (++callbacks % 64 == 0) {
            state.PauseTiming();
            dispatcher.runRound();
            // Reached because 4096 is a multiple of 64. At 480 frames a recording is cut after
            // about 41 s, at 4096 frames after about 350 s.
            if (callbacks % 4096 == 0) restart();  // keeps the recording short
            state.ResumeTiming();
        }
    }
    // Items are frames, not samples: a stereo callback of 480 counts 480.
    state.SetItemsProcessed(static_cast<std::int64_t>(callbacks) * frames);
}
// The last row uses the largest slice the unit allows.
BENCHMARK(BM_RenderCallback)->Args({480, 1})->Args({480, 2})->Args({4096, 2});

// Converting a ten-second recording to 16 kHz; items are input samples.
void BM_ResampleLinear(benchmark::State& state) {
    const double fromRate = static_cast<double>(state.range(0));
    std::vector<float> recording(static_cast<std::size_t>(fromRate * 10));
    std::mt19937 random(2);
    std::uniform_real_distribution<float> amplitude(-1, 1);
    for (float& v : recording) v = amplitude(random);
    for (auto _ : state) {
        state.PauseTiming();
        // The resampler is handed its input by move, so each iteration needs a fresh copy, made
        // while the timer is paused.
        std::vector<float> input = recording;
        state.ResumeTiming();
        auto out = resampleLinear(std::move(input), fromRate, 16000);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(recording.size()));
}
// 48000 is exactly three times the target rate; 44100 gives a fractional step of 2.75625 input
// samples per output sample.
BENCHMARK(BM_ResampleLinear)->Arg(48000)->Arg(44100)->Unit(benchmark::kMicrosecond);

// A one-hour recording from a 48 kHz device, converted as it arrives in
// callbacks of 480 frames; items are input samples. The counters give the
// sample memory held at the end of the hour, before the stop, and what the
// same hour takes when kept at the device's rate.
void BM_HourLongRecording(benchmark::State& state) {
    std::vector<float> block(480);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> amplitude(-1, 1);
    for (float& v : block) v = amplitude(random);
    // 172,800,000 samples in blocks of 480 make 360,000 appends.
    const std::size_t blocks = 3600 * 48000 / block.size();
    std::size_t held = 0;
    for (auto _ : state) {
        StreamingResampler recording(48000, 16000);
        for (std::size_t i = 0; i < blocks; ++i) recording.append(block);
        // Read before finish(), so it shows what a running recording holds.
        held = recording.bytesHeld();
        benchmark::DoNotOptimize(recording.finish().data());
    }
    state.counters["MB_held"] = static_cast<double>(held) / 1e6;
    // One channel of floats: 691.2 MB.
    state.counters["MB_at_48kHz"] = 3600.0 * 48000 * sizeof(float) / 1e6;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * blocks * block.size()));
}
// One pass is already an hour of audio, so the library is kept from choosing more.
BENCHMARK(BM_HourLongRecording)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace wordlark
