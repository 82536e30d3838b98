#include "engine/CpuFeatures.h"

#include <cpuid.h>

namespace wordlark::engine {

const CpuFeatures& CpuFeatures::current() {
    static const CpuFeatures features = [] {
        CpuFeatures f;
        __builtin_cpu_init();
        f.sse2 = __builtin_cpu_supports("sse2");
        f.sse3 = __builtin_cpu_supports("sse3");
        f.ssse3 = __builtin_cpu_supports("ssse3");
        f.sse41 = __builtin_cpu_supports("sse4.1");
        f.sse42 = __builtin_cpu_supports("sse4.2");
        f.avx = __builtin_cpu_supports("avx");
        f.avx2 = __builtin_cpu_supports("avx2");
        f.fma = __builtin_cpu_supports("fma");
        f.avx512f = __builtin_cpu_supports("avx512f");
        f.avx512bw = __builtin_cpu_supports("avx512bw");
        f.avx512vl = __builtin_cpu_supports("avx512vl");
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (__get_cpuid(1, &a, &b, &c, &d)) {
            // F16C works on the AVX registers: only where AVX is usable.
            f.f16c = f.avx && (c & bit_F16C) != 0;
            f.hypervisor = (c & (1u << 31)) != 0;
        }
        // The VNNI bits count only where the registers they use are usable
        // (libgcc checks the operating system's register state for the rest).
        if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) f.avx512vnni = f.avx512f && (c & (1u << 11)) != 0;
        if (__get_cpuid_count(7, 1, &a, &b, &c, &d)) f.avxvnni = f.avx2 && (a & (1u << 4)) != 0;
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
    add(sse2, "sse2");
    add(sse3, "sse3");
    add(ssse3, "ssse3");
    add(sse41, "sse4.1");
    add(sse42, "sse4.2");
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

BaselineRequirement baselineRequirement(const CpuFeatures& f) {
    BaselineRequirement r{"", true};
    auto need = [&r](bool present, const char* name) {
        if (!r.instructionSets.empty()) r.instructionSets += ", ";
        r.instructionSets += name;
        r.met = r.met && present;
    };
    // The compiler's own macros say what this file, like every file outside
    // the kernel levels, was allowed to use.
    need(f.sse2, "SSE2");
#if defined(__SSE3__)
    need(f.sse3, "SSE3");
#endif
#if defined(__SSSE3__)
    need(f.ssse3, "SSSE3");
#endif
#if defined(__SSE4_1__)
    need(f.sse41, "SSE4.1");
#endif
#if defined(__SSE4_2__)
    need(f.sse42, "SSE4.2");
#endif
#if defined(__AVX__)
    need(f.avx, "AVX");
#endif
#if defined(__AVX2__)
    need(f.avx2, "AVX2");
#endif
#if defined(__FMA__)
    need(f.fma, "FMA");
#endif
#if defined(__F16C__)
    need(f.f16c, "F16C");
#endif
#if defined(__AVX512F__)
    need(f.avx512f, "AVX-512F");
#endif
    return r;
}

}  // namespace wordlark::engine
