#pragma once

// Small pieces every benchmark program shares.

#include <benchmark/benchmark.h>

#include <cstdio>

#include <unistd.h>

namespace BenchUtil {

// Resident memory of this process in KiB (Linux), 0 when unknown.
inline long currentRssKb()
{
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Google Benchmark's own main, after the program has set up Qt.
inline int runBenchmarks(int &argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace BenchUtil

#include "platform/silentdialogs.h"

namespace BenchUtil {
// Benchmarks run the data module without a user.
using SilentDialogs = ::SilentDialogs;
} // namespace BenchUtil
