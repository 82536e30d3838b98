// The engine's thread count: one per physical core among the CPUs the
// process may run on, SMT siblings counted once, a requested count capped at
// the CPUs allowed.

#include "engine/ThreadCount.h"
#include "engine/WhisperEngine.h"

#include <gtest/gtest.h>

#include <sched.h>

namespace wordlark::engine {
namespace {

// A topology of `cpus` (an affinity list) where CPU n sits on core coreOf(n).
CpuTopology topology(const char* cpus, std::string (*coreOf)(int)) {
    CpuTopology t;
    const auto list = parseCpuList(cpus);
    for (int cpu : *list) t.allowed.push_back({cpu, coreOf(cpu)});
    return t;
}

// 4 cores × 2 threads numbered the usual Linux way: CPU n and n + 4 share a core.
std::string smtPairsApart(int cpu) { return std::to_string(cpu % 4) + "," + std::to_string(cpu % 4 + 4); }
// 4 cores × 2 threads where neighbours share a core: 0-1, 2-3…
std::string smtPairsAdjacent(int cpu) { return std::to_string(cpu / 2 * 2) + "-" + std::to_string(cpu / 2 * 2 + 1); }
std::string noSmt(int cpu) { return std::to_string(cpu); }
// Only package and core numbers known; two packages of two cores with SMT.
std::string packageAndCore(int cpu) { return std::to_string(cpu / 4) + ":" + std::to_string(cpu / 2 % 2); }
std::string unknown(int) { return {}; }

TEST(ThreadCount, OnePerPhysicalCoreOfTheAffinityMask) {
    struct Case {
        const char* name;
        const char* cpus;
        std::string (*coreOf)(int);
        int requested;
        int threads;
        int cores;
    };
    const Case cases[] = {
        {"every CPU of 4 cores with SMT", "0-7", smtPairsApart, 0, 4, 4},
        {"taskset 0,1 on different cores", "0,1", smtPairsApart, 0, 2, 2},
        {"taskset 0,4: two siblings of one core", "0,4", smtPairsApart, 0, 1, 1},
        {"adjacent siblings, half the CPUs", "0-3", smtPairsAdjacent, 0, 2, 2},
        {"adjacent siblings, one of each core", "0,2,4,6", smtPairsAdjacent, 0, 4, 4},
        {"no SMT, 15 CPUs", "0-14", noSmt, 0, 15, 15},
        {"package and core numbers", "0-7", packageAndCore, 0, 4, 4},
        {"topology unknown: every CPU a core", "0-5", unknown, 0, 6, 6},
        {"requested count within the CPUs", "0-7", smtPairsApart, 6, 6, 4},
        {"requested count capped at the CPUs allowed", "0,1", smtPairsApart, 16, 2, 2},
        {"negative request is automatic", "0-7", smtPairsApart, -3, 4, 4},
        {"no CPU listed at all", "", noSmt, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CpuTopology t = *c.cpus ? topology(c.cpus, c.coreOf) : CpuTopology{};
        const ThreadCountChoice choice = chooseThreadCount(c.requested, t);
        EXPECT_EQ(choice.threads, c.threads);
        EXPECT_EQ(choice.cores, c.cores);
    }
}

TEST(ThreadCount, ReadsLinuxCpuLists) {
    struct Case {
        const char* text;
        std::optional<std::vector<int>> cpus;
    };
    const Case cases[] = {
        {"0", std::vector<int>{0}},
        {"0-3\n", std::vector<int>{0, 1, 2, 3}},
        {"0,8", std::vector<int>{0, 8}},
        {"8-9,0-1", std::vector<int>{0, 1, 8, 9}},
        {"1,1", std::vector<int>{1}},
        {"", std::nullopt},
        {"3-1", std::nullopt},
        {"0,", std::nullopt},
        {"a", std::nullopt},
        {"-1", std::nullopt},
        {"0-99999999", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parseCpuList(c.text), c.cpus) << c.text;
}

TEST(ThreadCount, DescribesTheChoiceInOneLine) {
    EXPECT_EQ((ThreadCountChoice{4, 8, 4, 0}).describe(), "4 threads (one per core: 4 cores, 8 CPUs allowed)");
    EXPECT_EQ((ThreadCountChoice{1, 1, 1, 1}).describe(), "1 thread (as requested: 1 core, 1 CPU allowed)");
    EXPECT_EQ((ThreadCountChoice{2, 2, 2, 8}).describe(),
              "2 threads (8 requested, limited to the CPUs allowed: 2 cores, 2 CPUs allowed)");
}

// This process, restricted to one CPU: the engine starts no workers.
TEST(ThreadCount, FollowsThisProcesssAffinity) {
    cpu_set_t original;
    ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
    int first = 0;
    while (!CPU_ISSET(first, &original)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const CpuTopology t = currentCpuTopology();
    const ThreadCountChoice automatic = chooseThreadCount(0, t);
    sched_setaffinity(0, sizeof original, &original);

    ASSERT_EQ(t.allowed.size(), 1u);
    EXPECT_EQ(t.allowed[0].cpu, first);
    EXPECT_EQ(automatic.threads, 1);
}

}  // namespace
}  // namespace wordlark::engine
