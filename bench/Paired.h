// A figure and its reference measured in the same iterations, in turns, so both see the
// same moment of a shared machine and disk: two benchmarks run one after the other
// compared a synced write with one taken seconds later, and the ratio moved with the
// disk's queue, not with the code.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

namespace benchpaired {

struct Spent {
    double wall = 0; // seconds
    double cpu = 0;  // seconds of this thread
};

template <class Work> Spent measure(Work&& work) {
    timespec cpu0{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
    const auto wall0 = std::chrono::steady_clock::now();
    work();
    const auto wall1 = std::chrono::steady_clock::now();
    timespec cpu1{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
    return {std::chrono::duration<double>(wall1 - wall0).count(),
            static_cast<double>(cpu1.tv_sec - cpu0.tv_sec) + static_cast<double>(cpu1.tv_nsec - cpu0.tv_nsec) / 1e9};
}

inline double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// Runs `ours` and `reference` once per iteration, which one first alternating. The
// iteration's time (UseManualTime) is `ours`; counters: `reference_ms` and the CPU
// times of both (means), `vs_reference` the median of the per-iteration wall ratios and
// `vs_reference_cpu` that of the CPU ratios.
template <class Ours, class Reference> void run(benchmark::State& state, Ours&& ours, Reference&& reference) {
    std::vector<double> wallRatios, cpuRatios;
    Spent total, totalReference;
    for (auto _ : state) {
        const bool referenceFirst = wallRatios.size() % 2 == 0;
        Spent theirs;
        if (referenceFirst)
            theirs = measure(reference);
        const Spent mine = measure(ours);
        if (!referenceFirst)
            theirs = measure(reference);
        state.SetIterationTime(mine.wall);
        total.wall += mine.wall;
        total.cpu += mine.cpu;
        totalReference.wall += theirs.wall;
        totalReference.cpu += theirs.cpu;
        wallRatios.push_back(mine.wall / theirs.wall);
        if (theirs.cpu > 0)
            cpuRatios.push_back(mine.cpu / theirs.cpu);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["cpu_ms"] = total.cpu / n * 1e3;
    state.counters["reference_ms"] = totalReference.wall / n * 1e3;
    state.counters["reference_cpu_ms"] = totalReference.cpu / n * 1e3;
    state.counters["vs_reference"] = median(wallRatios);
    state.counters["vs_reference_cpu"] = median(cpuRatios);
}

} // namespace benchpaired
