// Capture against a real PulseAudio server (run inside the test desktop
// session): a pipe source fed with a known signal at real-time pace stands
// in for a microphone.

#include "audio/AudioCaptureManager.h"
#include "dispatch/ThreadDispatcher.h"
#include "platform/linux/PulseAudioHardware.h"
#include "platform/linux/PulseMediaAuthorization.h"
#include "support/Capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <string>
#include <thread>
#include <unistd.h>

namespace wordlark::testing {
namespace {

constexpr const char* sourceName = "wordlark_test_mic";
constexpr int feedRate = 48000;

// The fed signal: a sawtooth with a period of one second, so that every
// sample within a second is distinct.
float fedSample(long long n) { return static_cast<float>(static_cast<double>(n % feedRate) / feedRate - 0.5); }

std::string run(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        pclose(pipe);
    }
    while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
    return output;
}

// Writes the signal into the pipe source's FIFO, 10 ms at a time, at the
// pace of the clock, until stopped or until the source goes away.
class Feeder {
public:
    explicit Feeder(std::string fifo) : fifo_(std::move(fifo)) {
        thread_ = std::thread([this] { feed(); });
    }
    ~Feeder() {
        stop_ = true;
        thread_.join();
    }

private:
    void feed() {
        const int fd = open(fifo_.c_str(), O_WRONLY);
        if (fd < 0) return;
        constexpr int chunk = feedRate / 100;
        float buffer[chunk];
        long long n = 0;
        auto next = std::chrono::steady_clock::now();
        while (!stop_) {
            for (float& v : buffer) v = fedSample(n++);
            if (write(fd, buffer, sizeof buffer) != static_cast<ssize_t>(sizeof buffer)) break;
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
        }
        close(fd);
    }

    std::string fifo_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class PulseCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* missing = std::getenv("WORDLARK_DESKTOP_MISSING");
        if (!std::getenv("PULSE_RUNTIME_PATH") || (missing && std::strstr(missing, "pulse"))) {
            GTEST_SKIP() << "no PulseAudio server in the test session (missing: " << (missing ? missing : "all")
                         << ")";
        }
        std::signal(SIGPIPE, SIG_IGN);  // the feeder writes into a FIFO that may vanish
        const char* session = std::getenv("WORDLARK_DESKTOP_SESSION");
        const std::string fifo = std::string(session ? session : std::getenv("XDG_RUNTIME_DIR")) + "/mic.fifo";
        module_ = run(std::string("pactl load-module module-pipe-source source_name=") + sourceName + " file=" + fifo +
                      " format=float32le rate=48000 channels=1 source_properties=device.description=Test-Microphone");
        ASSERT_FALSE(module_.empty() || module_.find_first_not_of("0123456789") != std::string::npos)
            << "pactl load-module: " << module_;
        run(std::string("pactl set-default-source ") + sourceName);
        feeder_ = std::make_unique<Feeder>(fifo);

        context_ = std::make_shared<PulseContext>("Wordlark tests");
        hardware_ = std::make_unique<PulseAudioHardware>(context_);
        authorization_ = std::make_unique<PulseMediaAuthorization>(context_);
        dispatcher_ = std::make_unique<dispatch::ThreadDispatcher>(mainQueue_);
        manager_ = AudioCaptureManager::create({.dispatcher = *dispatcher_,
                                                .hardware = *hardware_,
                                                .authorization = *authorization_,
                                                .unifiedLog = unifiedLog_,
                                                .bundleIdentifier = "org.wordlark.Tests"});
    }

    void TearDown() override {
        // A body finishing on the audio queue may hold the last reference
        // for a moment; everything the manager uses must outlive it.
        std::weak_ptr<AudioCaptureManager> gone = manager_;
        manager_.reset();
        for (int i = 0; i < 1000 && !gone.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(gone.expired());
        unloadSource();
        feeder_.reset();
    }

    void unloadSource() {
        if (!module_.empty()) run("pactl unload-module " + module_);
        module_.clear();
    }

    template <typename T>
    static T await(std::future<T>& future) {
        if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "no answer within 20 seconds";
            return T{};
        }
        return future.get();
    }

    bool warmUp() {
        std::promise<bool> promise;
        auto future = promise.get_future();
        manager_->warmUp([&](bool ready) { promise.set_value(ready); });
        return await(future);
    }

    CaptureStartResult start() {
        std::promise<CaptureStartResult> promise;
        auto future = promise.get_future();
        manager_->startCapture([&](CaptureStartResult r) { promise.set_value(r); });
        return await(future);
    }

    std::optional<std::vector<float>> stop(double tail) {
        std::promise<std::optional<std::vector<float>>> promise;
        auto future = promise.get_future();
        manager_->stopCapture(tail, [&](std::optional<std::vector<float>> s) { promise.set_value(std::move(s)); });
        return await(future);
    }

    // Every delivered sample is the fed signal at 3i past some offset.
    static void expectFedSignal(const std::vector<float>& samples) {
        ASSERT_FALSE(samples.empty());
        const long long offset = std::llround((samples[0] + 0.5) * feedRate) % feedRate;
        std::size_t mismatches = 0;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            if (std::abs(samples[i] - fedSample(offset + 3 * static_cast<long long>(i))) > 1e-6f) ++mismatches;
        }
        EXPECT_EQ(mismatches, 0u) << "of " << samples.size() << " samples";
    }

    LogCapture log_;
    std::string module_;
    std::unique_ptr<Feeder> feeder_;
    dispatch::ThreadQueue mainQueue_{"main"};
    std::unique_ptr<dispatch::ThreadDispatcher> dispatcher_;
    std::shared_ptr<PulseContext> context_;
    std::unique_ptr<PulseAudioHardware> hardware_;
    std::unique_ptr<PulseMediaAuthorization> authorization_;
    CapturingUnifiedLog unifiedLog_;
    std::shared_ptr<AudioCaptureManager> manager_;
};

TEST_F(PulseCaptureTest, TheSourceIsAMicrophoneAndItsRecordingArrivesAt16kHz) {
    EXPECT_EQ(authorization_->microphoneStatus(), AuthorizationStatus::authorized);
    AudioDeviceID defaultDevice = noAudioDevice;
    ASSERT_EQ(hardware_->defaultInputDevice(defaultDevice), noErr);
    std::string uid, name;
    ASSERT_EQ(hardware_->deviceUID(defaultDevice, uid), noErr);
    EXPECT_EQ(uid, sourceName);
    ASSERT_EQ(hardware_->deviceName(defaultDevice, name), noErr);
    EXPECT_EQ(name, "Test-Microphone");
    double rate = 0;
    std::uint32_t streams = 0, transportType = 0;
    EXPECT_EQ(hardware_->nominalSampleRate(defaultDevice, rate), noErr);
    EXPECT_EQ(rate, 48000.0);
    EXPECT_EQ(hardware_->inputStreamCount(defaultDevice, streams), noErr);
    EXPECT_EQ(streams, 1u);
    EXPECT_EQ(hardware_->transportType(defaultDevice, transportType), noErr);
    EXPECT_NE(transportType, transport::bluetooth);
    std::vector<AudioDeviceID> devices;
    ASSERT_EQ(hardware_->devices(devices), noErr);
    std::vector<std::string> uids;
    for (AudioDeviceID d : devices) {
        std::string u;
        hardware_->deviceUID(d, u);
        uids.push_back(u);
    }
    EXPECT_THAT(uids, ::testing::Contains(sourceName));
    EXPECT_THAT(uids, ::testing::Not(::testing::Contains("nullsink.monitor"))) << "monitors are no microphones";

    ASSERT_TRUE(warmUp());
    EXPECT_TRUE(log_.contains("Audio subsystem warmed up (device rate: 48000.0 Hz, record stream ready: true)"));
    ASSERT_EQ(start(), CaptureStartResult::started);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let some audio arrive
    auto samples = stop(0.3);

    ASSERT_TRUE(samples.has_value());
    EXPECT_GE(samples->size(), 16000u / 10);
    expectFedSignal(*samples);
    EXPECT_TRUE(log_.contains("Audio capture stopped — "));
    EXPECT_TRUE(log_.contains(" samples at 16000.0 Hz"));

    // A second capture restarts the same unit.
    ASSERT_EQ(start(), CaptureStartResult::started);
    EXPECT_TRUE(log_.contains("Record stream restarted for device: system default"));
    auto second = stop(0.3);
    ASSERT_TRUE(second.has_value());
    EXPECT_GE(second->size(), 16000u / 10);
    expectFedSignal(*second);
}

TEST_F(PulseCaptureTest, SystemDefaultRecordsFromTheDefaultSourceOfTheMomentEachCapture) {
    // A second microphone that hears nothing, made the default.
    const std::string quiet = run(
        "pactl load-module module-null-source source_name=wordlark_quiet rate=48000 channels=1 format=float32le");
    ASSERT_FALSE(quiet.empty() || quiet.find_first_not_of("0123456789") != std::string::npos) << quiet;
    run("pactl set-default-source wordlark_quiet");
    ASSERT_TRUE(warmUp());
    ASSERT_EQ(start(), CaptureStartResult::started);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    auto silent = stop(0);
    ASSERT_TRUE(silent.has_value());
    ASSERT_FALSE(silent->empty());
    EXPECT_EQ(std::count_if(silent->begin(), silent->end(), [](float v) { return std::abs(v) > 1e-6f; }), 0)
        << "the quiet default recorded";

    // The desktop makes the fed microphone the default (a headset plugged
    // in): the next capture records it, with nothing chosen again.
    run(std::string("pactl set-default-source ") + sourceName);
    ASSERT_EQ(start(), CaptureStartResult::started);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto fed = stop(0);
    ASSERT_TRUE(fed.has_value());
    expectFedSignal(*fed);
    AudioDeviceID defaultDevice = noAudioDevice;
    std::string uid;
    ASSERT_EQ(hardware_->defaultInputDevice(defaultDevice), noErr);
    ASSERT_EQ(hardware_->deviceUID(defaultDevice, uid), noErr);
    EXPECT_EQ(uid, sourceName) << "what the menu names as the default is what recorded";

    // A chosen microphone stays chosen when the default changes.
    manager_->selectDevice(sourceName);
    run("pactl set-default-source wordlark_quiet");
    ASSERT_EQ(start(), CaptureStartResult::started);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto pinned = stop(0);
    ASSERT_TRUE(pinned.has_value());
    expectFedSignal(*pinned);
    run("pactl unload-module " + quiet);
}

TEST_F(PulseCaptureTest, LosingTheSourceInterruptsTheCaptureAndKeepsWhatCameBefore) {
    std::promise<void> interrupted;
    auto interruptedFuture = interrupted.get_future();
    std::atomic<int> interruptions{0};
    mainQueue_.async([&] {
        manager_->setOnCaptureInterrupted([&] {
            if (interruptions++ == 0) interrupted.set_value();
        });
    });
    manager_->selectDevice(sourceName);
    ASSERT_TRUE(warmUp());
    ASSERT_EQ(start(), CaptureStartResult::started);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    unloadSource();
    ASSERT_EQ(interruptedFuture.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(log_.contains("Active audio device disconnected"));

    auto samples = stop(0);
    ASSERT_TRUE(samples.has_value());
    EXPECT_GE(samples->size(), 16000u / 10);
    expectFedSignal(*samples);
    EXPECT_EQ(interruptions.load(), 1);
}

TEST_F(PulseCaptureTest, ListenersHearSourcesComeAndGoAndTheDefaultChange) {
    dispatch::ThreadQueue queue("listeners");
    std::atomic<int> listChanges{0}, defaultChanges{0};
    auto onList = std::make_shared<const PropertyListener>([&] { ++listChanges; });
    auto onDefault = std::make_shared<const PropertyListener>([&] { ++defaultChanges; });
    ASSERT_EQ(hardware_->addPropertyListener(audioSystemObject, AudioProperty::devices, queue, onList), noErr);
    ASSERT_EQ(hardware_->addPropertyListener(audioSystemObject, AudioProperty::defaultInputDevice, queue, onDefault),
              noErr);

    const std::string extra = run("pactl load-module module-null-source source_name=wordlark_extra");
    run("pactl set-default-source wordlark_extra");
    auto waitFor = [](const std::atomic<int>& counter) {
        for (int i = 0; i < 200 && counter.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return counter.load();
    };
    EXPECT_GT(waitFor(listChanges), 0);
    EXPECT_GT(waitFor(defaultChanges), 0);

    AudioDeviceID defaultDevice = noAudioDevice;
    hardware_->defaultInputDevice(defaultDevice);
    std::string uid;
    hardware_->deviceUID(defaultDevice, uid);
    EXPECT_EQ(uid, "wordlark_extra");

    EXPECT_EQ(hardware_->removePropertyListener(audioSystemObject, AudioProperty::devices, queue, onList), noErr);
    EXPECT_EQ(hardware_->removePropertyListener(audioSystemObject, AudioProperty::defaultInputDevice, queue, onDefault),
              noErr);
    run("pactl unload-module " + extra);
}

}  // namespace
}  // namespace wordlark::testing
