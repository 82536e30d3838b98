// Which devices the microphone menu lists, on the fake sound system.

#include "audio/InputDevices.h"
#include "support/FakeAudioHardware.h"

#include <gtest/gtest.h>

namespace wordlark::testing {
namespace {

TEST(InputDevicesTest, ListsDevicesWithInputStreamsInSystemOrder) {
    FakeAudioHardware hardware;
    hardware.addDevice({.id = 1, .uid = "Speakers", .name = "Speakers", .inputStreams = 0});
    hardware.addDevice({.id = 2, .uid = "USBMic", .name = "USB Microphone"});
    hardware.addDevice({.id = 3, .uid = "Headset", .name = "Headset"});
    hardware.setDefaultInputDevice(2);

    auto devices = listInputDevices(hardware);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].uid, "USBMic");
    EXPECT_EQ(devices[0].name, "USB Microphone");
    EXPECT_EQ(devices[1].uid, "Headset");
    EXPECT_EQ(defaultInputDeviceName(hardware), "USB Microphone");

    hardware.devicesStatus = audiostatus::unspecified;
    hardware.defaultDeviceStatus = audiostatus::unspecified;
    EXPECT_TRUE(listInputDevices(hardware).empty());
    EXPECT_EQ(defaultInputDeviceName(hardware), std::nullopt);
}

}  // namespace
}  // namespace wordlark::testing
