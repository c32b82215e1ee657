#pragma once

#include "feed/UpdateIntervalEstimator.h"

#include <array>

/** How one deck's play position moves, measured from the positions the timer pass sees and the times it
    sees them, so that the displays can move between updates (smooth scrolling) and show a position
    shifted in time (the display latency offset).

    The rate is a least-squares line through the last updates since the deck last jumped or stood still;
    a position far off that line (a seek, a loop, a new track) starts the line again, so it is shown at
    once, and a deck whose position stops changing for a few update intervals (as the interval estimator
    judges) is shown where it stopped.
    Message thread only: the pass updates it, the views and the compositor read it on their timers. */
class DeckMotion final
{
public:
    /** The pass's position of the deck and the time of the pass, in milliseconds. */
    void update (double position, double nowMs);

    /** The position to show at nowMs. smooth moves along the measured line between updates, never more
        than one update interval ahead of the last position received; latencyMs shifts the result by the
        measured rate times that many milliseconds. With smooth off and no latency, or a deck not
        moving, it is exactly the last position received. */
    double positionAt (double nowMs, bool smooth, double latencyMs) const;

    /** Position change per millisecond while moving, otherwise 0. */
    double rateAt (double nowMs) const;
    double getUpdateIntervalMs() const { return intervals.getIntervalMs(); }

    /** Updates the line needs before it is trusted. */
    static constexpr int minimumSamples = 3;
    static constexpr int historySize = 16;
    /** A deck that has not moved for this many update intervals is taken as stopped. */
    static constexpr double stoppedAfterIntervals = UpdateIntervalEstimator::stoppedAfterIntervals;
    /** A position further off the line than this many update intervals of movement is a jump. */
    static constexpr double jumpIntervals = 3.0;

private:
    struct Sample
    {
        double timeMs = 0.0, position = 0.0;
    };

    bool isMoving (double nowMs) const;
    double lineAt (double timeMs) const { return linePosition + rate * (timeMs - lineTimeMs); }
    void fitLine();

    bool hasPosition = false;
    double lastPosition = 0.0;
    // Changes further apart than its longest interval start a new line (the deck stood still or the feed
    // was silent).
    UpdateIntervalEstimator intervals;
    std::array<Sample, historySize> history {};
    int sampleCount = 0, nextSample = 0;
    double rate = 0.0, lineTimeMs = 0.0, linePosition = 0.0;
};
