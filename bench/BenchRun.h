// Runs the benchmarks the command line asks for and turns what they measured into the
// program's exit status: non-zero when a run failed (a benchmark that gave up with
// SkipWithError, for example for want of a service) or when nothing was measured at
// all (no benchmark matched the filter), so a script or a person running the benchmark
// cannot take a failure for figures.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace benchrun {

// Hands every report to the reporter that prints it, and counts runs that measured and
// runs that failed on the way.
class CountingReporter final : public benchmark::BenchmarkReporter {
public:
    explicit CountingReporter(benchmark::BenchmarkReporter& display) : display_(display) {}

    bool ReportContext(const Context& context) override {
        display_.SetOutputStream(&GetOutputStream());
        display_.SetErrorStream(&GetErrorStream());
        return display_.ReportContext(context);
    }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                ++failed;
                if (firstFailure.empty())
                    firstFailure = run.benchmark_name() + ": " + run.error_message;
            } else {
                // With --benchmark_report_aggregates_only only the aggregates come here.
                ++measured;
            }
        }
        display_.ReportRuns(runs);
    }
    void Finalize() override { display_.Finalize(); }

    int measured = 0;
    int failed = 0;
    std::string firstFailure;

private:
    benchmark::BenchmarkReporter& display_;
};

// The exit status for what `reporter` counted, with a line on standard error when it is
// a failure.
inline int status(const CountingReporter& reporter, const char* program) {
    if (reporter.failed > 0) {
        std::fprintf(stderr, "%s: %d run(s) failed (first: %s)\n", program, reporter.failed,
                     reporter.firstFailure.c_str());
        return 1;
    }
    if (reporter.measured == 0) {
        std::fprintf(stderr, "%s: nothing was measured\n", program);
        return 1;
    }
    return 0;
}

// Runs what the flags ask for through `display`; returns the exit status.
inline int run(benchmark::BenchmarkReporter& display, const char* program) {
    CountingReporter counting(display);
    benchmark::RunSpecifiedBenchmarks(&counting);
    return status(counting, program);
}

// The same with the library's plain console output.
inline int run(const char* program) {
    benchmark::ConsoleReporter console(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Color
                                                             : benchmark::ConsoleReporter::OO_None);
    return run(console, program);
}

// A whole benchmark program's main: the flags, the runs, and the status they earn.
inline int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const int result = run(argv[0]);
    benchmark::Shutdown();
    return result;
}

} // namespace benchrun
