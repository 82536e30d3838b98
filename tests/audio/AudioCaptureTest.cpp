// Warm-up, capture start and stop, the unit's lifecycle and the sample
// pipeline, on the fake sound system and the virtual clock.

#include "CaptureFixture.h"

#include <gmock/gmock.h>

namespace wordlark::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using CaptureTest = CaptureFixture;

TEST_F(CaptureTest, WarmUpReportsTheDeviceRateAndWhetherAUnitIsReady) {
    struct Case {
        const char* name;
        AuthorizationStatus authorization;
        AudioDeviceID defaultDevice;
        double nominalRate;
        std::optional<double> formatRate;
        bool ready;
        std::string line;
        int unitsMade;
    };
    const Case cases[] = {
        {"authorised: the rate comes from the unit's hardware format", AuthorizationStatus::authorized, builtInID,
         48000, 44100, true, "Audio subsystem warmed up (device rate: 44100.0 Hz, record stream ready: true)", 1},
        {"not authorised: nothing is built", AuthorizationStatus::denied, builtInID, 44100, std::nullopt, false,
         "Audio subsystem warmed up (device rate: 44100.0 Hz, record stream ready: false)", 0},
        {"a default device without a rate counts as 48 kHz", AuthorizationStatus::notDetermined, builtInID, 0,
         std::nullopt, false, "Audio subsystem warmed up (device rate: 48000.0 Hz, record stream ready: false)", 0},
        {"no default device: the rate stays unset and no unit can be built", AuthorizationStatus::authorized,
         noAudioDevice, 48000, std::nullopt, false,
         "Audio subsystem warmed up (device rate: 0.0 Hz, record stream ready: false)", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAudioHardware caseHardware;
        caseHardware.addDevice(
            {.id = builtInID, .uid = "BuiltInMic", .nominalRate = c.nominalRate, .formatRate = c.formatRate});
        caseHardware.setDefaultInputDevice(c.defaultDevice);
        authorization.status = c.authorization;
        auto caseManager = makeManager(caseHardware);
        log.clear();
        std::optional<bool> ready;
        caseManager->warmUp([&](bool r) { ready = r; });
        clock.runUntilIdle();
        EXPECT_EQ(ready, c.ready);
        EXPECT_EQ(log.lines().back(), c.line);
        EXPECT_EQ(caseHardware.unitsMade(), c.unitsMade);
        EXPECT_TRUE(caseManager->isWarmedUp());
        caseManager.reset();
        clock.runUntilIdle();
    }
    EXPECT_THAT(clock.serialQueueLabels(), ::testing::Contains("org.example.Test.audio"));
}

TEST_F(CaptureTest, WarmUpKeepsAUnitAlreadyBuiltForTheSelectedDevice) {
    addUsbMic();
    manager->selectDevice("USBMic");
    clock.runUntilIdle();
    ASSERT_EQ(hardware.unitsMade(), 1);

    EXPECT_EQ(warmUp(), true);
    EXPECT_EQ(hardware.unitsMade(), 1);
    EXPECT_EQ(manager->inputUnit().state(), InputUnitState::configured);
}

TEST_F(CaptureTest, TwoChannelSecondAt48kHzBecomes16000SamplesOfTheFirstChannel) {
    hardware.device(builtInID)->channels = 2;
    ASSERT_EQ(start(), CaptureStartResult::started);
    EXPECT_EQ(unit().clientFormat().formatFlags, 41u);
    EXPECT_EQ(unit().clientFormat().channelsPerFrame, 2u);
    EXPECT_EQ(unit().clientFormat().sampleRate, 48000.0);

    const std::vector<float> first = ramp(48000, -0.2f);
    auto deliverSlices = [&](std::size_t from, std::size_t to) {
        for (std::size_t offset = from; offset < to; offset += 480) {
            std::vector<float> left(first.begin() + offset, first.begin() + offset + 480);
            std::vector<float> right(480, 0.9f);
            ASSERT_EQ(unit().deliver({left, right}), noErr);
        }
    };
    deliverSlices(0, 24000);
    clock.advance(0.1);

    // Frames arriving during the tail still belong to the recording.
    std::optional<Samples> result;
    manager->stopCapture(0.3, [&](Samples s) { result = std::move(s); });
    clock.advance(0.1);
    deliverSlices(24000, 48000);
    EXPECT_FALSE(result.has_value());
    clock.advance(0.2);

    ASSERT_TRUE(result.has_value() && result->has_value());
    const std::vector<float>& out = **result;
    ASSERT_EQ(out.size(), 16000u);
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], first[3 * i]) << "at " << i;

    EXPECT_THAT(log.lines(), ::testing::IsSupersetOf({"Audio capture stopped — 48000 samples (1.00s at 48000.0 Hz)",
                                                      "Downsampled to 16000 samples at 16000.0 Hz"}));
    const auto messages = unifiedLog.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].category, "capture");
    EXPECT_EQ(messages[0].message, "Capture stopped: 1.00s at 48000.000000 Hz, tail 0.30s");
    EXPECT_FALSE(manager->isCapturing());
    EXPECT_EQ(manager->inputUnit().state(), InputUnitState::configured) << "the unit stays built between captures";
    EXPECT_EQ(unit().deliverMono(ramp(480)), audiostatus::notRunning);
}

// A long recording is held at 16 kHz while it runs, not at the device's
// 48 kHz: a minute takes about 3.84 MB, not 11.5 MB (an hour 230 MB, not 691 MB).
TEST_F(CaptureTest, ALongRecordingIsHeldAt16kHzWhileItRuns) {
    ASSERT_EQ(start(), CaptureStartResult::started);
    const std::vector<float> second = ramp(48000);
    for (int s = 0; s < 60; ++s) {
        for (std::size_t offset = 0; offset < second.size(); offset += 4096) {
            const std::size_t n = std::min<std::size_t>(4096, second.size() - offset);
            ASSERT_EQ(unit().deliverMono(std::vector<float>(second.begin() + offset, second.begin() + offset + n)),
                      noErr);
        }
        clock.advance(1);
    }
    const std::size_t atSixteenKHz = 60 * 16000 * sizeof(float);
    EXPECT_LE(manager->pipeline().recordingBytes(), atSixteenKHz + StreamingResampler::chunkSamples * sizeof(float));
    EXPECT_GE(manager->pipeline().recordingBytes(), atSixteenKHz);

    auto result = stop();
    ASSERT_TRUE(result && *result);
    ASSERT_EQ((*result)->size(), 60u * 16000);
    for (std::size_t i = 0; i < (*result)->size(); i += 997) ASSERT_EQ((**result)[i], second[(3 * i) % 48000]);
    EXPECT_EQ(manager->pipeline().recordingBytes(), 0u);
}

TEST_F(CaptureTest, StopDeliversAnEmptyArrayNoneOrNothingPrintedDependingOnWhatWasRecorded) {
    ASSERT_EQ(start(), CaptureStartResult::started);
    unit().deliverMono({0.1f, 0.2f});
    log.clear();
    auto tiny = stop();
    ASSERT_TRUE(tiny.has_value());
    ASSERT_TRUE(tiny->has_value()) << "two frames at 48 kHz give an empty array, not none";
    EXPECT_THAT(**tiny, IsEmpty());
    EXPECT_THAT(log.lines(), ElementsAre("Audio capture stopped — 2 samples (0.00s at 48000.0 Hz)",
                                         "Downsampled to 0 samples at 16000.0 Hz"));

    log.clear();
    auto again = stop();
    ASSERT_TRUE(again.has_value());
    EXPECT_FALSE(again->has_value()) << "a second stop gets none";
    EXPECT_THAT(log.lines(), IsEmpty());

    ASSERT_EQ(start(), CaptureStartResult::started);
    log.clear();
    auto silent = stop();
    ASSERT_TRUE(silent.has_value());
    EXPECT_FALSE(silent->has_value()) << "no frames give none";
    EXPECT_THAT(log.lines(), ElementsAre("Audio capture stopped — 0 samples (0.00s at 48000.0 Hz)"));
    EXPECT_EQ(unifiedLog.messages().size(), 2u);
}

TEST_F(CaptureTest, A16kHzDeviceDeliversItsSamplesUnchanged) {
    hardware.device(builtInID)->nominalRate = 16000;
    ASSERT_EQ(start(), CaptureStartResult::started);
    const std::vector<float> frames = ramp(1600);
    unit().deliverMono(frames);
    auto result = stop();
    ASSERT_TRUE(result.has_value() && result->has_value());
    EXPECT_EQ(**result, frames);
}

TEST_F(CaptureTest, StartWhileCapturingIsIgnoredWithoutCompletion) {
    ASSERT_EQ(start(), CaptureStartResult::started);
    log.clear();
    EXPECT_EQ(start(), std::nullopt);
    EXPECT_THAT(log.lines(), IsEmpty());
    EXPECT_EQ(hardware.unitsMade(), 1);
}

TEST_F(CaptureTest, FramesOfAnEarlierCaptureAreDroppedWhenTheyArriveAfterANewStart) {
    ASSERT_EQ(start(), CaptureStartResult::started);
    const std::vector<float> a(480, 0.1f), b(480, 0.2f), c(480, 0.3f);
    unit().deliverMono(a);

    // While the unit renders b, the first capture stops and a second one
    // starts; b was rendered for the first capture and must reach neither.
    std::optional<Samples> first;
    std::optional<CaptureStartResult> secondStart;
    unit().duringNextRender = [&] {
        manager->stopCapture(0, [&](Samples s) { first = std::move(s); });
        manager->startCapture([&](CaptureStartResult r) { secondStart = r; });
        clock.runUntilIdle();
    };
    unit().deliverMono(b);
    ASSERT_EQ(secondStart, CaptureStartResult::started);
    EXPECT_EQ(manager->pipeline().generation(), 2u);
    unit().deliverMono(c);

    auto second = stop();
    ASSERT_TRUE(first.has_value() && first->has_value());
    EXPECT_EQ(**first, std::vector<float>(160, 0.1f));
    ASSERT_TRUE(second.has_value() && second->has_value());
    EXPECT_EQ(**second, std::vector<float>(160, 0.3f));
}

TEST_F(CaptureTest, ASecondStartRestartsTheUnitAndAFailedRestartRebuildsItOnce) {
    struct Case {
        const char* name;
        std::deque<OSStatus> secondStartStatuses;
        CaptureStartResult result;
        std::vector<std::string> lines;
        int unitsMade;
        InputUnitState state;
    };
    const Case cases[] = {
        {"restart",
         {},
         CaptureStartResult::started,
         {"Record stream restarted for device: system default", "Audio capture started"},
         1,
         InputUnitState::running},
        {"failed restart, rebuilt",
         {-50},
         CaptureStartResult::started,
         {"Record stream restart failed (status -50) — rebuilding", "Hardware format: 48000.0 Hz, 1 ch",
          "Record stream configured for device: system default", "Record stream started for device: system default",
          "Audio capture started"},
         2,
         InputUnitState::running},
        {"rebuilt unit fails too",
         {-50, -66681},
         CaptureStartResult::failed,
         {"Record stream restart failed (status -50) — rebuilding", "Hardware format: 48000.0 Hz, 1 ch",
          "Record stream configured for device: system default", "Record stream start failed (status -66681)",
          "Failed to start audio capture"},
         2,
         InputUnitState::absent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAudioHardware caseHardware;
        caseHardware.addDevice({.id = builtInID, .uid = "BuiltInMic"});
        caseHardware.setDefaultInputDevice(builtInID);
        auto caseManager = makeManager(caseHardware);
        caseManager->startCapture();
        caseManager->stopCapture(0, [](Samples) {});
        clock.runUntilIdle();
        ASSERT_EQ(caseManager->inputUnit().state(), InputUnitState::configured);

        caseHardware.device(builtInID)->startStatuses = c.secondStartStatuses;
        log.clear();
        std::optional<CaptureStartResult> result;
        caseManager->startCapture([&](CaptureStartResult r) { result = r; });
        clock.runUntilIdle();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(log.lines(), c.lines);
        EXPECT_EQ(caseHardware.unitsMade(), c.unitsMade);
        EXPECT_EQ(caseManager->inputUnit().state(), c.state);
        caseManager.reset();
        clock.runUntilIdle();
    }
}

TEST_F(CaptureTest, AnUnknownSelectedDeviceBindsTheSystemDefault) {
    manager->selectDevice("Unplugged");
    clock.runUntilIdle();
    EXPECT_EQ(manager->inputUnit().boundDeviceUID(), "Unplugged");
    EXPECT_EQ(unit().boundDevice(), builtInID);
    EXPECT_EQ(manager->devices().activeDeviceID(), builtInID);

    log.clear();
    EXPECT_EQ(start(), CaptureStartResult::started);
    EXPECT_THAT(log.lines(), ElementsAre("Record stream restarted for device: Unplugged", "Audio capture started"));
}

TEST_F(CaptureTest, ABluetoothDeviceIsBuiltAfterAShortPause) {
    struct Case {
        std::uint32_t transport;
        std::vector<double> pauses;
    };
    const Case cases[] = {{transport::bluetooth, {0.05}}, {transport::bluetoothLE, {0.05}}, {transport::usb, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transport);
        hardware.removeDevice(usbID);
        addUsbMic().transportType = c.transport;
        manager->selectSystemDefault();
        clock.runUntilIdle();
        pauses.clear();
        manager->selectDevice("USBMic");
        clock.runUntilIdle();
        EXPECT_EQ(pauses, c.pauses);
        EXPECT_EQ(unit().boundDevice(), usbID);
    }
}

TEST_F(CaptureTest, ASelectedDeviceThatCannotStartFallsBackToTheDefaultForThisCaptureOnly) {
    struct Case {
        const char* name;
        std::function<void(FakeAudioDevice&)> breakDevice;
        std::string failureLine;
    };
    const Case cases[] = {
        {"start fails",
         [](FakeAudioDevice& d) {
             d.startStatuses = {-10851, -10851, -10851};
         },
         "Record stream start failed (status -10851)"},
        {"no channels", [](FakeAudioDevice& d) { d.formatChannels = 0; },
         "Failed to query hardware format (status 0) — rate: 48000.0, ch: 0"},
        {"no rate", [](FakeAudioDevice& d) { d.formatRate = 0; },
         "Failed to query hardware format (status 0) — rate: 0.0, ch: 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hardware.removeDevice(usbID);
        c.breakDevice(addUsbMic());
        manager->selectDevice("USBMic");
        clock.runUntilIdle();
        log.clear();

        EXPECT_EQ(start(), CaptureStartResult::startedWithFallback);
        EXPECT_THAT(log.lines(), ::testing::Contains(c.failureLine));
        EXPECT_THAT(log.lines(), ::testing::IsSupersetOf({"Selected device failed — falling back to system default",
                                                          "Record stream started for device: system default",
                                                          "Audio capture started (fallback to system default)"}));
        EXPECT_EQ(manager->devices().selectedDeviceUID(), "USBMic");
        EXPECT_EQ(unit().boundDevice(), builtInID);
        stop();

        // The next capture tries the selected device first again.
        log.clear();
        EXPECT_EQ(start(), CaptureStartResult::startedWithFallback);
        EXPECT_THAT(log.lines(), ::testing::Contains(c.failureLine));
        EXPECT_THAT(log.lines(),
                    ::testing::Not(::testing::Contains("Record stream restarted for device: system default")));
        stop();
    }

    // Nothing starts at all.
    hardware.device(usbID)->startStatuses = {-1};
    hardware.device(builtInID)->startStatuses = {-2};
    log.clear();
    EXPECT_EQ(start(), CaptureStartResult::failed);
    EXPECT_EQ(log.lines().back(), "Failed to start audio capture");
    EXPECT_FALSE(manager->isCapturing());
    EXPECT_EQ(manager->inputUnit().state(), InputUnitState::absent);
}

TEST_F(CaptureTest, EachFailingConfigurationStepIsReportedAndUnwound) {
    struct Case {
        const char* name;
        std::function<void(FakeAudioHardware&)> inject;
        std::string line;
        bool ready;
    };
    const Case cases[] = {
        {"no component", [](FakeAudioHardware& h) { h.unitScript.componentAvailable = false; },
         "Failed to find the sound server’s record stream", false},
        {"instance", [](FakeAudioHardware& h) { h.unitScript.newStatus = -108; },
         "Record stream creation failed (status -108)", false},
        {"enable input", [](FakeAudioHardware& h) { h.unitScript.enableInputStatus = -10879; },
         "Failed to enable input (status -10879)", false},
        {"disable output", [](FakeAudioHardware& h) { h.unitScript.disableOutputStatus = -10879; },
         "Failed to disable output (status -10879)", false},
        {"client format", [](FakeAudioHardware& h) { h.unitScript.clientFormatStatus = -10868; },
         "Failed to set output format (status -10868)", false},
        {"input callback", [](FakeAudioHardware& h) { h.unitScript.callbackStatus = -10879; },
         "Failed to set input callback (status -10879)", false},
        {"initialise", [](FakeAudioHardware& h) { h.unitScript.initializeStatus = -10875; },
         "Record stream setup failed (status -10875)", false},
        {"hardware format", [](FakeAudioHardware& h) { h.device(usbID)->formatStatus = 560947818; },
         "Failed to query hardware format (status 560947818) — rate: 0.0, ch: 0", false},
        {"binding the chosen device falls to the default",
         [](FakeAudioHardware& h) { h.device(usbID)->bindStatus = 560227702; },
         "Failed to set audio device (status 560227702), using system default", true},
        {"binding the default device",
         [](FakeAudioHardware& h) {
             h.device(usbID)->bindStatus = -1;
             h.device(builtInID)->bindStatus = -2;
         },
         "Failed to set default input device (status -2)", false},
        {"unreadable maximum frames keeps 4096", [](FakeAudioHardware& h) { h.unitScript.maxFramesStatus = -1; },
         "Record stream configured for device: USBMic", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAudioHardware caseHardware;
        caseHardware.addDevice({.id = builtInID, .uid = "BuiltInMic"});
        caseHardware.addDevice({.id = usbID, .uid = "USBMic"});
        caseHardware.setDefaultInputDevice(builtInID);
        c.inject(caseHardware);
        auto caseManager = makeManager(caseHardware);
        caseManager->selectDevice("USBMic");
        log.clear();
        std::optional<bool> ready;
        caseManager->warmUp([&](bool r) { ready = r; });
        clock.runUntilIdle();
        EXPECT_EQ(ready, c.ready);
        EXPECT_THAT(log.lines(), ::testing::Contains(c.line));
        EXPECT_EQ(caseManager->inputUnit().state(), c.ready ? InputUnitState::configured : InputUnitState::absent);
        EXPECT_EQ(caseManager->inputUnit().maxFramesPerSlice(), 4096u);
        if (!c.ready) {
            EXPECT_EQ(caseHardware.currentUnit(), nullptr) << "a failed build leaves no unit behind";
            EXPECT_EQ(caseHardware.listenerCount(builtInID, AudioProperty::deviceIsAlive) +
                          caseHardware.listenerCount(usbID, AudioProperty::deviceIsAlive),
                      0u);
        }
        caseManager.reset();
        clock.runUntilIdle();
    }
}

TEST_F(CaptureTest, TheLevelIsTheRmsOverADecayingPeak) {
    struct Case {
        const char* name;
        std::vector<float> amplitudes;  // one callback of constant amplitude each
        std::vector<float> levels;      // currentLevel after each
    };
    const Case cases[] = {
        {"loud then quieter decays the peak by 0.995 per callback",
         {0.5f, 0.25f, 0.25f, 1.0f},
         {1.0f, 0.25f / 0.4975f, 0.25f / (0.4975f * 0.995f), 1.0f}},
        {"silence stays 0 (the meter starts afresh)", {0.0f, 0.0009f, 0.0005f}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each capture starts with a fresh meter.
        ASSERT_EQ(start(), CaptureStartResult::started);
        EXPECT_EQ(manager->currentLevel(), 0.0f);
        for (std::size_t i = 0; i < c.amplitudes.size(); ++i) {
            unit().deliverMono(std::vector<float>(256, c.amplitudes[i]));
            clock.advance(0.02);
            EXPECT_NEAR(manager->currentLevel(), c.levels[i], 1e-6) << "after callback " << i;
            EXPECT_LE(manager->currentLevel(), 1.0f);
        }
        stop();
    }
}

TEST_F(CaptureTest, CallbacksNeverOverrunTheRenderBuffersAndRenderFailuresLoseTheirFrames) {
    hardware.unitScript.maxFramesPerSlice = 64;
    ASSERT_EQ(start(), CaptureStartResult::started);
    ASSERT_EQ(manager->inputUnit().maxFramesPerSlice(), 64u);

    // A unit announcing more frames than its maximum gets the first 64
    // rendered.
    EXPECT_EQ(unit().deliverMono(ramp(100)), noErr);
    EXPECT_EQ(unit().lastRenderedFrames(), 64u);

    hardware.unitScript.renderStatus = -10863;
    manager->selectDevice("BuiltInMic");  // only recorded while capturing
    clock.runUntilIdle();
    EXPECT_EQ(hardware.unitsMade(), 1);

    auto result = stop();
    ASSERT_TRUE(result.has_value() && result->has_value());
    EXPECT_EQ((*result)->size(), 21u) << "64 frames at 48 kHz";

    // A unit whose render fails: the status goes back, nothing is kept.
    manager->selectDevice("BuiltInMic");
    clock.runUntilIdle();
    ASSERT_EQ(hardware.unitsMade(), 2);
    ASSERT_EQ(start(), CaptureStartResult::started);
    EXPECT_EQ(unit().deliverMono(ramp(64)), -10863);
    auto failed = stop();
    ASSERT_TRUE(failed.has_value());
    EXPECT_FALSE(failed->has_value());
}

TEST_F(CaptureTest, WorkQueuedForAManagerThatIsGoneStillAnswersWhereItMust) {
    std::optional<bool> ready;
    std::optional<Samples> samples;
    std::optional<CaptureStartResult> started;
    std::optional<bool> valid;
    manager->warmUp([&](bool r) { ready = r; });
    manager->startCapture([&](CaptureStartResult r) { started = r; });
    manager->stopCapture(0.3, [&](Samples s) { samples = std::move(s); });
    manager->validateDevice("BuiltInMic", [&](bool v) { valid = v; });
    manager->selectDevice("BuiltInMic");
    manager.reset();
    log.clear();
    clock.advance(1);

    EXPECT_EQ(ready, false);
    ASSERT_TRUE(samples.has_value());
    EXPECT_FALSE(samples->has_value());
    EXPECT_FALSE(started.has_value());
    EXPECT_FALSE(valid.has_value());
    EXPECT_THAT(log.lines(), IsEmpty());
}

}  // namespace
}  // namespace wordlark::testing
