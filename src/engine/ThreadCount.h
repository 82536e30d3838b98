#pragma once
// How many threads the engine runs its loops on.
//
// By default one per physical core that the process may run on: the CPUs of
// its affinity mask (taskset, cgroup cpusets such as docker --cpuset-cpus),
// with the SMT siblings of one core counted once. The matrix products keep a
// core's floating-point units busy, so a second thread on the same core adds
// contention rather than speed, and a thread beyond the CPUs the process may
// use only waits for a turn (the pool's workers spin between loops). A CPU
// time quota (docker --cpus) is not an affinity and is not looked at.
//
// chooseThreadCount is a pure function of what was read from the system, so
// that any topology can be tested; currentCpuTopology reads this process's
// affinity mask and /sys/devices/system/cpu/cpu<N>/topology.
//
// Thread safety: all functions may be called from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wordlark::engine {

// One logical CPU the process may run on, and the core it belongs to.
struct LogicalCpu {
    int cpu = 0;
    // Equal for the SMT siblings of one core and different between cores: the
    // core's sibling list ("0,8"), or its package and core number ("0:3");
    // empty when the system does not say (the CPU then counts as a core).
    std::string core;
};

struct CpuTopology {
    std::vector<LogicalCpu> allowed;  // the CPUs of the affinity mask
};

struct ThreadCountChoice {
    int threads = 1;
    int allowedCpus = 0;  // logical CPUs the process may run on
    int cores = 0;        // physical cores among them
    int requested = 0;    // what the caller asked for; 0: automatic

    // "4 threads (one per core: 4 cores, 8 CPUs allowed)" and the like.
    std::string describe() const;
};

// Linux CPU list text ("0-3,8,10-11") as numbers; none when malformed.
std::optional<std::vector<int>> parseCpuList(std::string_view text);

// The physical cores among `topology.allowed` (at least 1).
int physicalCoreCount(const CpuTopology& topology);

// `requested` > 0: that many threads, but no more than the CPUs allowed;
// otherwise one per physical core. Never less than 1.
ThreadCountChoice chooseThreadCount(int requested, const CpuTopology& topology);

// This process's affinity mask and the cores of its CPUs, read now. With no
// affinity to read, every online CPU.
CpuTopology currentCpuTopology();

}  // namespace wordlark::engine
