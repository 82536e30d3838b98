#pragma once
// The processor check on Linux: the speech engine is built for x86-64 and
// needs its baseline instruction set; under an x86 emulator (Rosetta for
// Linux, qemu-user, FEX, Box64) it would run, but far too slowly to
// dictate, so that is refused as well.
//
// Emulation shows in what the kernel reports: a machine name that is not
// x86_64, a /proc/cpuinfo written for an ARM host, or the vendor string
// "VirtualApple" that Rosetta puts in CPUID.

#include "platform/ProcessorInfo.h"

#include <string>

namespace wordlark {

class LinuxProcessorInfo final : public ProcessorInfo {
public:
    // `hasInstructionSet`: the engine's baseline is present (the caller asks
    // the engine); `requirement` names that baseline for the reason text.
    LinuxProcessorInfo(bool hasInstructionSet, std::string requirement);

    Result<Ok, Error> isSupported() override;

    // The decision on given facts: `machine` as uname reports it,
    // `cpuinfo` the text of /proc/cpuinfo.
    static Result<Ok, Error> assess(const std::string& machine, const std::string& cpuinfo, bool hasInstructionSet,
                                    const std::string& requirement);

private:
    bool hasInstructionSet_;
    std::string requirement_;
};

}  // namespace wordlark
