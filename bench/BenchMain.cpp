// Runs every benchmark, then prints each declared ratio against its baseline from the same run.
#include "bench/BenchRatios.h"

#include <benchmark/benchmark.h>
#if JUCE_MODULE_AVAILABLE_juce_gui_basics
 #include "platform/WindowManagerAtoms.h"

 #include <juce_gui_basics/juce_gui_basics.h>
#endif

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

struct Budget
{
    std::string title, measured;
    double budgetNanoseconds, goalShare;
};

std::vector<Budget>& budgets()
{
    static std::vector<Budget> all;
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
        // A benchmark that times two cases in turn reports each as a counter, named "benchmark:counter".
        for (const auto& run : runs)
        {
            const auto& name = run.run_name.function_name;
            auto& into = run.run_type == Run::RT_Aggregate ? medians : times;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            if (run.run_type == Run::RT_Iteration && run.iterations <= 0)
                continue;
            into[name] = run.GetAdjustedRealTime();
            for (const auto& [counter, value] : run.counters)
                into[name + ":" + counter] = value.value;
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

void registerBudget (const std::string& title, const std::string& measured, double budgetNanoseconds, double goalShare)
{
    budgets().push_back ({ title, measured, budgetNanoseconds, goalShare });
}

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
#if JUCE_MODULE_AVAILABLE_juce_gui_basics
    // Some benchmarks build real components and OpenGL views: initialise as the program does.
    const WindowManagerAtoms windowManagerAtoms;
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI gui;
#endif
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
    for (const auto& b : budgets())
    {
        const auto ours = reporter.times.find (b.measured);
        if (ours == reporter.times.end())
            continue;
        // Times are reported in each benchmark's own unit; these benchmarks use nanoseconds.
        const double share = ours->second / b.budgetNanoseconds;
        std::printf ("  %-55s %7.4f %% of budget  (goal <= %.2f %%) %s\n", b.title.c_str(), share * 100.0,
                     b.goalShare * 100.0, share <= b.goalShare ? "ok" : "OVER GOAL");
    }
    benchmark::Shutdown();
    return 0;
}
