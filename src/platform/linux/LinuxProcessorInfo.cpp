#include "platform/linux/LinuxProcessorInfo.h"

#include <sys/utsname.h>

#include <fstream>
#include <sstream>
#include <utility>

namespace wordlark {
namespace {

// The value of the first "name : value" line of /proc/cpuinfo, or "".
std::string cpuinfoField(const std::string& cpuinfo, const std::string& name) {
    std::istringstream lines(cpuinfo);
    std::string line;
    while (std::getline(lines, line)) {
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        auto key = line.substr(0, colon);
        key.erase(key.find_last_not_of(" \t") + 1);
        if (key != name) continue;
        auto value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        return value;
    }
    return "";
}

}  // namespace

LinuxProcessorInfo::LinuxProcessorInfo(bool hasInstructionSet, std::string requirement)
    : hasInstructionSet_(hasInstructionSet), requirement_(std::move(requirement)) {}

Result<Ok, Error> LinuxProcessorInfo::isSupported() {
    utsname names{};
    std::string machine = ::uname(&names) == 0 ? names.machine : "";
    std::ifstream file("/proc/cpuinfo");
    std::stringstream cpuinfo;
    cpuinfo << file.rdbuf();
    return assess(machine, cpuinfo.str(), hasInstructionSet_, requirement_);
}

Result<Ok, Error> LinuxProcessorInfo::assess(const std::string& machine, const std::string& cpuinfo,
                                             bool hasInstructionSet, const std::string& requirement) {
    auto refuse = [](std::string text) { return fail(Error::failed(std::move(text))); };
    if (!machine.empty() && machine != "x86_64") {
        return refuse("running under emulation on a " + machine + " processor");
    }
    if (!cpuinfoField(cpuinfo, "CPU implementer").empty()) {
        return refuse("running under emulation on an ARM processor");
    }
    if (cpuinfoField(cpuinfo, "vendor_id") == "VirtualApple") {
        return refuse("running under Rosetta emulation");
    }
    if (!hasInstructionSet) return refuse("the processor lacks " + requirement);
    return Ok{};
}

}  // namespace wordlark
