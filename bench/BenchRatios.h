#pragma once

#include <string>

/** Declares that a benchmark's time per iteration is compared with a baseline measured in the same run:
    the ratio printed at the end is baseline time / measured time, against the goal (above zero: a goal
    that cannot be missed is printed as "NO GOAL"). A benchmark that times two cases in turn (so that both
    see the same machine) names them "benchmark:counter". A line whose benchmark errored says ERROR with
    the message, one whose benchmark did not run says MISSING. */
void registerRatio (const std::string& title, const std::string& baseline, const std::string& measured, double goal);

/** Declares that a benchmark's time per iteration is compared with a fixed budget: the share of the
    budget it takes is printed at the end, against the goal, or ERROR or MISSING as for a ratio. */
void registerBudget (const std::string& title, const std::string& measured, double budgetNanoseconds, double goalShare);
