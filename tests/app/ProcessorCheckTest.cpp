// The program entry's processor check: which machines are refused, and the
// alert that a refusal shows.

#include "app/ProcessorCheck.h"
#include "platform/linux/LinuxProcessorInfo.h"

#include "DictationFakes.h"

#include <gtest/gtest.h>

namespace wordlark::testing::app {
namespace {

const char* kIntelCpuinfo = "processor\t: 0\nvendor_id\t: GenuineIntel\nflags\t\t: fpu sse4_1 avx2\n";
const char* kArmCpuinfo = "processor\t: 0\nBogoMIPS\t: 48.00\nCPU implementer\t: 0x61\nCPU architecture: 8\n";
const char* kRosettaCpuinfo = "processor\t: 0\nvendor_id\t: VirtualApple\nflags\t\t: fpu sse4_1\n";

TEST(ProcessorCheck, RefusesEmulationAndMissingInstructionSets) {
    struct Case {
        const char* machine;
        const char* cpuinfo;
        bool hasInstructionSet;
        bool supported;
        const char* reason;
    } cases[] = {
        {"x86_64", kIntelCpuinfo, true, true, ""},
        {"x86_64", kIntelCpuinfo, false, false, "the processor lacks SSE2"},
        {"aarch64", kArmCpuinfo, true, false, "running under emulation on a aarch64 processor"},
        // qemu-user reports the guest's machine name but the host's cpuinfo.
        {"x86_64", kArmCpuinfo, true, false, "running under emulation on an ARM processor"},
        {"x86_64", kRosettaCpuinfo, true, false, "running under Rosetta emulation"},
        // Unreadable facts are no reason to refuse.
        {"", "", true, true, ""},
    };
    for (const auto& c : cases) {
        auto outcome = LinuxProcessorInfo::assess(c.machine, c.cpuinfo, c.hasInstructionSet, "SSE2");
        EXPECT_EQ(outcome.ok(), c.supported) << c.machine << " / " << c.cpuinfo;
        EXPECT_EQ(outcome ? std::string() : outcome.error().message, c.reason);
    }
}

class FixedProcessor final : public ProcessorInfo {
public:
    explicit FixedProcessor(bool supported) : supported_(supported) {}
    Result<Ok, Error> isSupported() override {
        if (!supported_) return fail(Error::failed("running under Rosetta emulation"));
        return Ok{};
    }

private:
    bool supported_;
};

TEST(ProcessorCheck, RefusalShowsOneCriticalQuitAlert) {
    Calls calls;
    FakeAlertPresenter alerts(calls);
    FixedProcessor supported(true);
    EXPECT_TRUE(passesProcessorCheck(supported, "SSE2", alerts));
    EXPECT_TRUE(calls.empty());

    FixedProcessor emulated(false);
    EXPECT_FALSE(passesProcessorCheck(emulated, "SSE2", alerts));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0],
              "alert Wordlark requires an x86-64 processor with SSE2 | Wordlark transcribes speech on this computer "
              "with its own engine, which needs an x86-64 processor with SSE2. It can’t run under emulation or on an "
              "older processor. [Quit]");
    EXPECT_EQ(alerts.lastStyle, dictation::AlertStyle::critical);
}

}  // namespace
}  // namespace wordlark::testing::app
