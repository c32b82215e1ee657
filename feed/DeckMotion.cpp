#include "feed/DeckMotion.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double smallestJump = 1.0e-9;
} // namespace

void DeckMotion::update (double position, double nowMs)
{
    if (! std::isfinite (position) || ! std::isfinite (nowMs))
        return;

    if (! hasPosition)
    {
        hasPosition = true;
        lastPosition = position;
        intervals.update (nowMs);
        history[0] = { nowMs, position };
        sampleCount = nextSample = 1;
        return;
    }
    if (position == lastPosition)
        return;

    // A jump still came at the deck's pace: its interval counts, only the line starts again.
    const double intervalBefore = intervals.getIntervalMs();
    bool restart = ! intervals.update (nowMs);
    if (! restart && sampleCount >= minimumSamples)
    {
        const double tolerance = std::max (jumpIntervals * std::abs (rate) * intervalBefore, smallestJump);
        restart = std::abs (position - lineAt (nowMs)) > tolerance;
    }

    if (restart)
        sampleCount = nextSample = 0;

    history[(size_t) nextSample] = { nowMs, position };
    nextSample = (nextSample + 1) % historySize;
    sampleCount = std::min (sampleCount + 1, historySize);
    lastPosition = position;
    fitLine();
}

void DeckMotion::fitLine()
{
    if (sampleCount < minimumSamples)
    {
        rate = 0.0;
        return;
    }

    // Centred on the means, so that millisecond counts of hours keep their precision.
    double meanTime = 0.0, meanPosition = 0.0;
    for (int i = 0; i < sampleCount; ++i)
    {
        meanTime += history[(size_t) i].timeMs;
        meanPosition += history[(size_t) i].position;
    }
    meanTime /= sampleCount;
    meanPosition /= sampleCount;

    double sxx = 0.0, sxy = 0.0;
    for (int i = 0; i < sampleCount; ++i)
    {
        const double dt = history[(size_t) i].timeMs - meanTime;
        sxx += dt * dt;
        sxy += dt * (history[(size_t) i].position - meanPosition);
    }
    rate = sxx > 0.0 ? sxy / sxx : 0.0;
    lineTimeMs = meanTime;
    linePosition = meanPosition;
}

bool DeckMotion::isMoving (double nowMs) const
{
    return sampleCount >= minimumSamples && rate != 0.0 && intervals.isUpdating (nowMs);
}

double DeckMotion::rateAt (double nowMs) const
{
    return isMoving (nowMs) ? rate : 0.0;
}

double DeckMotion::positionAt (double nowMs, bool smooth, double latencyMs) const
{
    if (! isMoving (nowMs))
        return lastPosition;

    double shown = lastPosition;
    if (smooth)
    {
        // Along the line, but never beyond where the next update is due.
        const double limit = lastPosition + rate * intervals.getIntervalMs();
        shown = rate > 0.0 ? std::min (lineAt (nowMs), limit) : std::max (lineAt (nowMs), limit);
    }
    return latencyMs == 0.0 ? shown : shown + rate * latencyMs;
}
