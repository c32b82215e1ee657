// Runs every benchmark, then prints each declared ratio against its baseline from the same run.
#include "bench/BenchRatios.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <vector>

namespace
{
struct Ratio
{
    std::string title, baseline, measured;
    double goal;
};

std::vector<Ratio>& ratios()
{
    static std::vector<Ratio> all;
    return all;
}

/** The console output, plus the time per iteration of each benchmark. */
class RecordingReporter final : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> times;
    std::map<std::string, double> medians;

    void ReportRuns (const std::vector<Run>& runs) override
    {
        // With repetitions the median stands for the benchmark; a single run stands for itself.
        for (const auto& run : runs)
        {
            const auto& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[name] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                times[name] = run.GetAdjustedRealTime();
        }
        for (const auto& [name, time] : medians)
            times[name] = time;
        ConsoleReporter::ReportRuns (runs);
    }
};
} // namespace

void registerRatio (const std::string& title, const std::string& baseline, const std::string& measured, double goal)
{
    ratios().push_back ({ title, baseline, measured, goal });
}

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    std::printf ("\nRatios (baseline time / measured time, higher is better):\n");
    for (const auto& r : ratios())
    {
        const auto base = reporter.times.find (r.baseline);
        const auto ours = reporter.times.find (r.measured);
        if (base == reporter.times.end() || ours == reporter.times.end() || ours->second <= 0)
            continue;
        const double ratio = base->second / ours->second;
        std::printf ("  %-55s %6.2f  (goal >= %.2f) %s\n", r.title.c_str(), ratio, r.goal,
                     ratio >= r.goal ? "ok" : "BELOW GOAL");
    }
    benchmark::Shutdown();
    return 0;
}
