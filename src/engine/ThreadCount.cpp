/*
 * Picks a thread count from the CPUs this process may use and the physical cores behind them.
 * currentCpuTopology gathers the facts from the kernel and gives each CPU a text naming its core;
 * CPUs with equal texts count as one core. physicalCoreCount and chooseThreadCount work on that
 * data alone, without touching the system. Where information cannot be read the code falls back to
 * a guess, and the chosen count is at least one.
 */
#include "engine/ThreadCount.h"

#include "common/Log.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <memory>
#include <sched.h>
#include <set>
#include <thread>
#include <unistd.h>

namespace wordlark::engine {
namespace {

// CPU numbers past this are not believed (the kernel's own limit is 8192).
constexpr int kMaxCpuNumber = 1 << 16;

// The whole text must be one number: an empty text, "3x" and "-1" all give none. The upper limit
// also bounds how many CPUs one range in parseCpuList can expand to.
std::optional<int> parseNumber(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0 || value >= kMaxCpuNumber) {
        return std::nullopt;
    }
    return value;
}

std::string trimmed(std::string text) {
    const auto end = text.find_last_not_of(" \t\r\n");
    // A text of nothing but blanks finds no last character and is erased from the start.
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

// The first line of a sysfs file, without its line end; empty when unreadable.
std::string readLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return trimmed(line);
}

// Gives a text that CPUs of one core share, or an empty one when sysfs tells nothing. The sibling
// list is preferred, under either of its two names.
std::string coreOf(int cpu) {
    const std::string topology = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
    std::string siblings = readLine(topology + "thread_siblings_list");
    if (siblings.empty()) siblings = readLine(topology + "core_cpus_list");
    if (!siblings.empty()) return siblings;
    const std::string package = readLine(topology + "physical_package_id");
    const std::string core = readLine(topology + "core_id");
    // Core ids can repeat between packages, so the package goes in front: "0:3" and "1:3" are
    // different cores.
    if (!core.empty()) return package + ":" + core;
    return {};
}

// The CPUs of this process's affinity mask; none when it cannot be read.
std::optional<std::vector<int>> affinityCpus() {
    // Starts at 1024 CPUs or more and doubles while the kernel finds the mask too small. The max
    // also covers sysconf returning -1.
    for (int size = std::max(1024, int(sysconf(_SC_NPROCESSORS_CONF))); size <= kMaxCpuNumber; size *= 2) {
        std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> set(CPU_ALLOC(size), [](cpu_set_t* s) { CPU_FREE(s); });
        if (!set) return std::nullopt;
        const std::size_t bytes = CPU_ALLOC_SIZE(size);
        CPU_ZERO_S(bytes, set.get());
        if (sched_getaffinity(0, bytes, set.get()) != 0) {
            if (errno == EINVAL) continue;  // a mask larger than `size` CPUs
            return std::nullopt;
        }
        std::vector<int> cpus;
        for (int cpu = 0; cpu < size; ++cpu) {
            if (CPU_ISSET_S(cpu, bytes, set.get())) cpus.push_back(cpu);
        }
        // An empty set is treated like an unreadable one, so the caller uses its fallback.
        if (cpus.empty()) return std::nullopt;
        return cpus;
    }
    return std::nullopt;
}

}  // namespace

std::string ThreadCountChoice::describe() const {
    // A request of 16 on 4 cores with 8 CPUs reads "8 threads (16 requested, limited to the CPUs
    // allowed: 4 cores, 8 CPUs allowed)".
    std::string how = requested > 0
                          ? (requested > threads ? concat(requested, " requested, limited to the CPUs allowed")
                                                 : std::string("as requested"))
                          : std::string("one per core");
    return concat(threads, threads == 1 ? " thread (" : " threads (", how, ": ", cores, cores == 1 ? " core, " : " cores, ",
                  allowedCpus, allowedCpus == 1 ? " CPU allowed)" : " CPUs allowed)");
}

// Reads lists such as "0-2,4" into 0, 1, 2, 4, sorted and without duplicates. One malformed item
// makes the whole list fail.
std::optional<std::vector<int>> parseCpuList(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    std::vector<int> cpus;
    while (!text.empty()) {
        const auto comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        if (comma != std::string_view::npos && text.empty()) return std::nullopt;  // "0,"
        const auto dash = item.find('-');
        const auto first = parseNumber(item.substr(0, dash));
        const auto last = dash == std::string_view::npos ? first : parseNumber(item.substr(dash + 1));
        // Empty items, as in "0,,2", and open ranges such as "-3" or "3-" fail in parseNumber; a
        // reversed range fails the comparison.
        if (!first || !last || *last < *first) return std::nullopt;
        for (int cpu = *first; cpu <= *last; ++cpu) cpus.push_back(cpu);
    }
    std::sort(cpus.begin(), cpus.end());
    cpus.erase(std::unique(cpus.begin(), cpus.end()), cpus.end());
    return cpus;
}

// A CPU with no known core counts as a core of its own. Texts "0,4", "0,4", "1,5" and an empty one
// make 2 + 1 = 3.
int physicalCoreCount(const CpuTopology& topology) {
    std::set<std::string> cores;
    int unknown = 0;
    for (const LogicalCpu& cpu : topology.allowed) {
        if (cpu.core.empty()) {
            ++unknown;
        } else {
            cores.insert(cpu.core);
        }
    }
    return std::max(1, int(cores.size()) + unknown);
}

// On 4 cores with 8 allowed CPUs, a request of 0 or less gives 4 threads, 6 gives 6 and 16 gives
// 8. A request may thus exceed the cores, but not the allowed CPUs.
ThreadCountChoice chooseThreadCount(int requested, const CpuTopology& topology) {
    ThreadCountChoice choice;
    choice.allowedCpus = std::max(1, int(topology.allowed.size()));
    choice.cores = physicalCoreCount(topology);
    choice.requested = std::max(0, requested);
    choice.threads = requested > 0 ? std::min(requested, choice.allowedCpus) : choice.cores;
    return choice;
}

CpuTopology currentCpuTopology() {
    CpuTopology topology;
    auto cpus = affinityCpus();
    if (!cpus) {
        cpus.emplace();
        // hardware_concurrency may return 0 when it does not know. The fallback then numbers the
        // CPUs from 0.
        const int online = std::max(1, int(std::thread::hardware_concurrency()));
        for (int cpu = 0; cpu < online; ++cpu) cpus->push_back(cpu);
    }
    for (int cpu : *cpus) {
        std::string core = coreOf(cpu);
        // A sibling list is one text per core only when written the same way
        // by every sibling; normalise it through its numbers.
        if (auto list = parseCpuList(core)) {
            core.clear();
            for (int sibling : *list) core += (core.empty() ? "" : ",") + std::to_string(sibling);
        }
        topology.allowed.push_back({cpu, std::move(core)});
    }
    return topology;
}

}  // namespace wordlark::engine
