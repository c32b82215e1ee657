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
    /** The benchmarks that reported an error, with its message: their times mean nothing. */
    std::map<std::string, std::string> errors;

    void ReportRuns (const std::vector<Run>& runs) override
    {
        // With repetitions the median stands for the benchmark; a single run stands for itself.
        // A benchmark that times two cases in turn reports each as a counter, named "benchmark:counter".
        for (const auto& run : runs)
        {
            const auto& name = run.run_name.function_name;
            if (run.error_occurred)
            {
                errors[name] = run.error_message;
                continue;
            }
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

    /** Why there is no time for the name ("benchmark" or "benchmark:counter"); empty when there is one. */
    std::string whyNoTime (const std::string& name) const
    {
        const auto error = errors.find (name.substr (0, name.find (':')));
        if (error != errors.end())
            return "ERROR: " + error->first + ": " + error->second;
        const auto time = times.find (name);
        if (time == times.end())
            return "MISSING: no time for " + name + " (not run?)";
        if (! (time->second > 0.0))
            return "ERROR: " + name + " took no time";
        return {};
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
        auto why = reporter.whyNoTime (r.baseline);
        if (why.empty())
            why = reporter.whyNoTime (r.measured);
        if (! why.empty())
        {
            std::printf ("  %-55s %s\n", r.title.c_str(), why.c_str());
            continue;
        }
        const double ratio = reporter.times.at (r.baseline) / reporter.times.at (r.measured);
        // A goal of zero or less could never be missed: such a line is flagged rather than called "ok".
        std::printf ("  %-55s %6.2f  (goal >= %.2f) %s\n", r.title.c_str(), ratio, r.goal,
                     r.goal <= 0.0 ? "NO GOAL" : ratio >= r.goal ? "ok" : "BELOW GOAL");
    }
    for (const auto& b : budgets())
    {
        const auto why = reporter.whyNoTime (b.measured);
        if (! why.empty())
        {
            std::printf ("  %-55s %s\n", b.title.c_str(), why.c_str());
            continue;
        }
        // Times are reported in each benchmark's own unit; these benchmarks use nanoseconds.
        const double share = reporter.times.at (b.measured) / b.budgetNanoseconds;
        std::printf ("  %-55s %7.4f %% of budget  (goal <= %.2f %%) %s\n", b.title.c_str(), share * 100.0,
                     b.goalShare * 100.0, share <= b.goalShare ? "ok" : "OVER GOAL");
    }
    benchmark::Shutdown();
    return 0;
}
