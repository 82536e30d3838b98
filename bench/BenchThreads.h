#pragma once
// The thread counts the engine benchmarks run at: the fixed two threads of
// the rows without a suffix, the engine's own default ("/threads:default",
// one per physical core the process may run on), and any counts listed in
// WORDLARK_BENCH_THREADS ("1,4,all": "/threads:1", "/threads:4" and
// "/threads:all", all being every CPU the process may run on).

#include "engine/ThreadCount.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace wordlark::bench {

struct BenchThreads {
    std::string suffix;  // "" for the two-thread rows
    int threads;         // 0: the engine's default
};

inline std::vector<BenchThreads> benchThreadCounts() {
    std::vector<BenchThreads> counts{{"", 2}, {"/threads:default", 0}};
    const char* listed = std::getenv("WORDLARK_BENCH_THREADS");
    std::string rest = listed ? listed : "";
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const std::string item = rest.substr(0, comma);
        rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
        if (item == "all") {
            counts.push_back({"/threads:all", int(engine::currentCpuTopology().allowed.size())});
        } else if (const int n = std::atoi(item.c_str()); n > 0) {
            counts.push_back({"/threads:" + std::to_string(n), n});
        }
    }
    return counts;
}

// The count the engine chooses by itself here, in the context before the rows.
inline void addThreadContext() {
    benchmark::AddCustomContext("engine default threads",
                                engine::chooseThreadCount(0, engine::currentCpuTopology()).describe());
}

}  // namespace wordlark::bench
