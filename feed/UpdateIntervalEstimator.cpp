#include "feed/UpdateIntervalEstimator.h"

bool UpdateIntervalEstimator::update (double nowMs)
{
    const double sinceLast = nowMs - lastUpdateMs;
    const bool continues = hasUpdate && sinceLast >= 0.0 && sinceLast <= longestIntervalMs;
    hasUpdate = true;
    lastUpdateMs = nowMs;

    if (! continues)
        intervalMs = 0.0;
    else
        intervalMs = intervalMs <= 0.0 ? sinceLast : intervalMs + smoothing * (sinceLast - intervalMs);
    return continues;
}

bool UpdateIntervalEstimator::isUpdating (double nowMs) const
{
    return intervalMs > 0.0 && nowMs - lastUpdateMs <= stoppedAfterMs();
}
