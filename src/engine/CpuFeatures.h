#pragma once
// What the processor offers, read once. The engine picks its kernels from
// this, and the program entry refuses processors below the baseline.

#include <string>

namespace wordlark::engine {

struct CpuFeatures {
    bool sse41 = false;
    bool avx = false;
    bool avx2 = false;
    bool fma = false;
    bool f16c = false;
    bool avx512f = false;
    bool avx512bw = false;
    bool avx512vl = false;
    bool avx512vnni = false;
    bool avxvnni = false;
    bool hypervisor = false;

    static const CpuFeatures& current();
    std::string describe() const;
};

}  // namespace wordlark::engine
