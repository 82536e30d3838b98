// Device selection, validation with retries, and the loss of the bound
// device, on the fake sound system and the virtual clock.

#include "CaptureFixture.h"

#include <gmock/gmock.h>

#include <algorithm>

namespace wordlark::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using DeviceSelectionTest = CaptureFixture;

TEST_F(DeviceSelectionTest, ValidationAnswersAtOnceOrAfterRetriesWhileTheDeviceComesUp) {
    struct Case {
        const char* name;
        std::optional<std::string> uid;
        std::function<void(FakeAudioDevice&)> prepare;
        bool usable;
        std::vector<std::string> lines;
        double answeredAt;  // seconds after the request
    };
    const Case cases[] = {
        {"system default", std::nullopt, [](FakeAudioDevice&) {}, true, {"Device validated: system default"}, 0},
        {"unplugged device", "Unplugged", [](FakeAudioDevice&) {}, false, {"Device Unplugged not found"}, 0},
        {"device without input streams",
         "USBMic",
         [](FakeAudioDevice& d) { d.inputStreams = 0; },
         false,
         {"Device USBMic has no input streams"},
         0},
        {"ready device", "USBMic", [](FakeAudioDevice&) {}, true, {"Device validated: USBMic"}, 0},
        {"ready on the third attempt",
         "USBMic",
         [](FakeAudioDevice& d) { d.rateReadsBeforeReady = 2; },
         true,
         {"Device USBMic not ready on the sound server, retrying in 300ms (5 left)",
          "Device USBMic not ready on the sound server, retrying in 449ms (4 left)", "Device validated: USBMic"},
         0.75},
        {"a rate of 0 is not ready either",
         "USBMic",
         [](FakeAudioDevice& d) {
             d.nominalRate = 0;
             d.formatRate = 48000;
         },
         false,
         {"Device USBMic not ready on the sound server, retrying in 300ms (5 left)",
          "Device USBMic not ready on the sound server, retrying in 449ms (4 left)",
          "Device USBMic not ready on the sound server, retrying in 674ms (3 left)",
          "Device USBMic not ready on the sound server, retrying in 1000ms (2 left)",
          "Device USBMic not ready on the sound server, retrying in 1000ms (1 left)",
          "Device validation failed after all retries: USBMic"},
         3.425},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hardware.removeDevice(usbID);
        c.prepare(addUsbMic());
        clock.runUntilIdle();
        log.clear();

        const double requestedAt = clock.now();
        std::optional<bool> usable;
        double answeredAt = -1;
        manager->validateDevice(c.uid, [&](bool u) {
            usable = u;
            answeredAt = clock.now() - requestedAt;
        });
        clock.advance(10);
        EXPECT_EQ(usable, c.usable);
        EXPECT_NEAR(answeredAt, c.answeredAt, 1e-9);
        EXPECT_EQ(log.lines(), c.lines);
        EXPECT_EQ(manager->devices().deviceValidated(), c.usable);
    }
}

TEST_F(DeviceSelectionTest, ADeviceInUseIsNotValidatedAndACaptureEndsAWaitingValidation) {
    addUsbMic().rateReadsBeforeReady = 100;
    std::optional<bool> waiting;
    manager->validateDevice("USBMic", [&](bool u) { waiting = u; });
    clock.advance(0.1);
    ASSERT_FALSE(waiting.has_value());

    ASSERT_EQ(start(), CaptureStartResult::started);
    log.clear();
    clock.advance(0.2);
    EXPECT_EQ(waiting, true);
    EXPECT_THAT(log.lines(), IsEmpty()) << "no further attempt";

    std::optional<bool> during;
    manager->validateDevice("Unplugged", [&](bool u) { during = u; });
    clock.runUntilIdle();
    EXPECT_EQ(during, true);
}

TEST_F(DeviceSelectionTest, SelectionBuildsTheUnitAheadOfTheNextCaptureOnlyWhenNeeded) {
    addUsbMic();
    auto step = [&](auto action) {
        log.clear();
        action();
        clock.runUntilIdle();
        return hardware.unitsMade();
    };

    EXPECT_EQ(step([&] { manager->selectDevice("USBMic"); }), 1);
    EXPECT_EQ(unit().boundDevice(), usbID);
    EXPECT_EQ(manager->devices().selectedDeviceUID(), "USBMic");

    EXPECT_EQ(step([&] { manager->selectDevice("USBMic"); }), 1) << "already built for it";
    EXPECT_THAT(log.lines(), ElementsAre("Microphone selection set to USBMic"));

    EXPECT_EQ(step([&] { manager->selectSystemDefault(); }), 2);
    EXPECT_EQ(unit().boundDevice(), builtInID);
    EXPECT_EQ(step([&] { manager->selectSystemDefault(); }), 2) << "already follows the default";
    EXPECT_THAT(log.lines(), ElementsAre("Microphone selection set to system default"));

    // During a capture the choice is only recorded; the next start
    // rebuilds for it.
    ASSERT_EQ(start(), CaptureStartResult::started);
    EXPECT_EQ(step([&] { manager->selectDevice("USBMic"); }), 2);
    EXPECT_EQ(unit().boundDevice(), builtInID);
    stop();
    ASSERT_EQ(start(), CaptureStartResult::started);
    EXPECT_EQ(hardware.unitsMade(), 3);
    EXPECT_EQ(unit().boundDevice(), usbID);
    stop();

    // Without microphone access nothing is built.
    authorization.status = AuthorizationStatus::denied;
    EXPECT_EQ(step([&] { manager->selectSystemDefault(); }), 3);
    EXPECT_EQ(manager->devices().selectedDeviceUID(), std::nullopt);
    EXPECT_FALSE(manager->devices().deviceValidated());
}

TEST_F(DeviceSelectionTest, LosingTheDeviceDuringACaptureInterruptsItAndKeepsWhatWasRecorded) {
    addUsbMic();
    int interruptions = 0;
    manager->setOnCaptureInterrupted([&] { ++interruptions; });
    manager->selectDevice("USBMic");
    ASSERT_EQ(start(), CaptureStartResult::started);
    const std::vector<float> before(480, 0.25f);
    for (int i = 0; i < 10; ++i) unit().deliverMono(before);

    log.clear();
    hardware.removeDevice(usbID);
    clock.runUntilIdle();
    EXPECT_THAT(log.lines(), ElementsAre("Active audio device disconnected"));
    EXPECT_EQ(interruptions, 1);
    EXPECT_TRUE(manager->isCapturing()) << "the controller ends the capture";
    EXPECT_EQ(manager->inputUnit().state(), InputUnitState::stale);
    EXPECT_EQ(manager->devices().activeDeviceID(), noAudioDevice);
    EXPECT_EQ(unit().deliverMono(before), audiostatus::notRunning);

    auto result = stop(0.3);
    ASSERT_TRUE(result.has_value() && result->has_value());
    EXPECT_EQ(**result, std::vector<float>(1600, 0.25f));

    // The stale unit is replaced at the next start; the missing device
    // leaves the default device bound.
    log.clear();
    EXPECT_EQ(start(), CaptureStartResult::started);
    EXPECT_EQ(hardware.unitsMade(), 2);
    EXPECT_EQ(unit().boundDevice(), builtInID);
    EXPECT_EQ(interruptions, 1);
}

TEST_F(DeviceSelectionTest, LosingTheDeviceOutsideACaptureOnlyMarksTheUnitStale) {
    int interruptions = 0;
    manager->setOnCaptureInterrupted([&] { ++interruptions; });
    ASSERT_EQ(warmUp(), true);

    hardware.notifyDeviceAlive(builtInID);
    clock.runUntilIdle();
    EXPECT_EQ(manager->inputUnit().state(), InputUnitState::stale);
    EXPECT_EQ(interruptions, 0);

    EXPECT_EQ(warmUp(), true);
    EXPECT_EQ(hardware.unitsMade(), 2);
    EXPECT_EQ(manager->inputUnit().state(), InputUnitState::configured);
}

TEST_F(DeviceSelectionTest, TheAliveListenerFollowsTheBoundDevice) {
    addUsbMic();
    ASSERT_EQ(warmUp(), true);
    hardware.clearJournal();
    manager->selectDevice("USBMic");
    clock.runUntilIdle();

    const auto& journal = hardware.journal();
    auto at = [&](const std::string& entry) { return std::find(journal.begin(), journal.end(), entry); };
    ASSERT_NE(at("unlisten alive 10"), journal.end());
    ASSERT_NE(at("listen alive 20"), journal.end());
    EXPECT_LT(at("unlisten alive 10"), at("listen alive 20"));
    EXPECT_EQ(hardware.listenerCount(builtInID, AudioProperty::deviceIsAlive), 0u);
    EXPECT_EQ(manager->devices().activeDeviceID(), usbID);

    log.clear();
    hardware.notifyDeviceAlive(builtInID);
    clock.runUntilIdle();
    EXPECT_THAT(log.lines(), IsEmpty());
    EXPECT_EQ(manager->inputUnit().state(), InputUnitState::configured);
}

}  // namespace
}  // namespace wordlark::testing
