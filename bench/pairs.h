#pragma once
// The `--pairs=N` option of the programs that alternate their own run of a
// workload with the peer's: a shared machine's speed moves by up to 2x
// within a minute, so each workload takes turns, and each side's figure is
// its median over its turns.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "median.h"

namespace vesk_bench {

// Takes `--pairs=N` out of the arguments (the rest are Google Benchmark's)
// and answers N, `fallback` without it; exits with a message on a bad N.
inline int take_pairs(int& argc, char** argv, const char* program, int fallback = 3) {
    int pairs = fallback;
    int kept = 0;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i > 0 && arg.rfind("--pairs=", 0) == 0) {
            char* end = nullptr;
            const long n = std::strtol(arg.c_str() + 8, &end, 10);
            if (end == arg.c_str() + 8 || *end != '\0' || n < 1 || n > 20) {
                std::fprintf(stderr, "%s: --pairs wants a whole number from 1 to 20, not \"%s\"\n", program,
                             arg.c_str() + 8);
                std::exit(2);
            }
            pairs = static_cast<int>(n);
            continue;
        }
        argv[kept++] = argv[i];
    }
    argc = kept;
    return pairs;
}

inline double median_of(const std::vector<double>& xs) {
    return median(xs, [](double x) { return x; });
}

}  // namespace vesk_bench
