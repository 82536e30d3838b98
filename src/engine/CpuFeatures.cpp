#include "engine/CpuFeatures.h"

#include <cpuid.h>

namespace wordlark::engine {

const CpuFeatures& CpuFeatures::current() {
    static const CpuFeatures features = [] {
        CpuFeatures f;
        __builtin_cpu_init();
        f.sse41 = __builtin_cpu_supports("sse4.1");
        f.avx = __builtin_cpu_supports("avx");
        f.avx2 = __builtin_cpu_supports("avx2");
        f.fma = __builtin_cpu_supports("fma");
        f.avx512f = __builtin_cpu_supports("avx512f");
        f.avx512bw = __builtin_cpu_supports("avx512bw");
        f.avx512vl = __builtin_cpu_supports("avx512vl");
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (__get_cpuid(1, &a, &b, &c, &d)) {
            f.f16c = (c & bit_F16C) != 0;
            f.hypervisor = (c & (1u << 31)) != 0;
        }
        if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) f.avx512vnni = (c & (1u << 11)) != 0;
        if (__get_cpuid_count(7, 1, &a, &b, &c, &d)) f.avxvnni = (a & (1u << 4)) != 0;
        return f;
    }();
    return features;
}

std::string CpuFeatures::describe() const {
    std::string out;
    auto add = [&](bool on, const char* name) {
        if (!on) return;
        if (!out.empty()) out += ' ';
        out += name;
    };
    add(sse41, "sse4.1");
    add(avx, "avx");
    add(avx2, "avx2");
    add(fma, "fma");
    add(f16c, "f16c");
    add(avx512f, "avx512f");
    add(avx512bw, "avx512bw");
    add(avx512vl, "avx512vl");
    add(avx512vnni, "avx512vnni");
    add(avxvnni, "avxvnni");
    return out.empty() ? "baseline" : out;
}

}  // namespace wordlark::engine
