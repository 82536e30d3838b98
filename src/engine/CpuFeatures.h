#pragma once
// What the processor offers, read once. The engine picks its kernels from
// this, and the program entry refuses processors below the baseline.

#include <string>

namespace wordlark::engine {

struct CpuFeatures {
    bool sse2 = false;
    bool sse3 = false;
    bool ssse3 = false;
    bool sse41 = false;
    bool sse42 = false;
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

// What everything outside the level files of the kernels needs: the
// instruction sets this program was compiled for as a whole (the x86-64
// baseline, SSE2, unless the build chose a higher one). The portable kernels
// need no more, so every processor that meets it can transcribe.
struct BaselineRequirement {
    std::string instructionSets;  // e.g. "SSE2", for messages
    bool met = false;
};
BaselineRequirement baselineRequirement(const CpuFeatures& features);

}  // namespace wordlark::engine
