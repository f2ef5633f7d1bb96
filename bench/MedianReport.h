// SPDX-License-Identifier: MIT
#pragma once
// Google Benchmark runs of five repetitions each, with the median times kept so that a benchmark
// can print its ratio against a plain baseline measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

// A run that ended without a time: `skipped` from Google Benchmark 1.8 on, `error_occurred` before.
template <typename R>
auto RunFailed(const R& run, int) -> decltype(static_cast<bool>(run.skipped))
{
    return static_cast<bool>(run.skipped);
}
template <typename R>
auto RunFailed(const R& run, long) -> decltype(static_cast<bool>(run.error_occurred))
{
    return static_cast<bool>(run.error_occurred);
}

class MedianReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> medians; // nanoseconds

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && !RunFailed(run, 0))
                medians[run.run_name.function_name] = run.GetAdjustedRealTime()
                    * benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond)
                    / benchmark::GetTimeUnitMultiplier(run.time_unit);
        ConsoleReporter::ReportRuns(runs);
    }
};

inline void Register(const char* name, void (*fn)(benchmark::State&))
{
    benchmark::RegisterBenchmark(name, fn)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
}

inline void PrintRatio(const MedianReporter& r, const char* label, const std::string& ours, const std::string& bare,
                       double goal)
{
    const auto a = r.medians.find(ours);
    const auto b = r.medians.find(bare);
    if (a == r.medians.end() || b == r.medians.end())
        return;
    const double ratio = a->second / b->second;
    std::printf("%s: %.2f ms vs %.2f ms, ratio: %.2f (goal <= %.0f)\n", label, a->second / 1e6, b->second / 1e6, ratio,
                goal);
}

inline void PrintMedian(const MedianReporter& r, const char* label, const std::string& name, double goalMs)
{
    const auto a = r.medians.find(name);
    if (a != r.medians.end())
        std::printf("%s: %.2f ms (goal < %.0f ms)\n", label, a->second / 1e6, goalMs);
}

} // namespace bench
