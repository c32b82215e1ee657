#pragma once

/** The time between a deck's position updates, measured from the times a timer sees them change: a
    smoothed average of the intervals, which the timers' jitter barely moves. Updates further apart than
    any real interval (the deck stood still, the feed fell silent, the clock went back) start the
    measurement again. A plain value for one thread: the deck motion and the compositor's pacing each
    hold their own. */
class UpdateIntervalEstimator final
{
public:
    /** The share of each new interval in the average. */
    static constexpr double smoothing = 0.2;
    /** Updates further apart than this start the measurement again rather than give an interval. */
    static constexpr double longestIntervalMs = 500.0;
    /** A deck whose position has not changed for this many intervals is taken as stopped. */
    static constexpr double stoppedAfterIntervals = 2.5;

    /** An update seen at nowMs (milliseconds). True when it continued the earlier ones and its interval
        was measured; false for the first, and for one after a gap or before the last, which leave the
        interval unknown until the next update. */
    bool update (double nowMs);

    /** The average interval in milliseconds; 0 while unknown. */
    double getIntervalMs() const { return intervalMs; }
    double getLastUpdateMs() const { return lastUpdateMs; }

    /** True while the interval is known and the last update is at most stoppedAfterIntervals of them
        before nowMs. */
    bool isUpdating (double nowMs) const;

    /** How long after the last update the deck counts as stopped: stoppedAfterIntervals intervals. */
    double stoppedAfterMs() const { return stoppedAfterIntervals * intervalMs; }

private:
    bool hasUpdate = false;
    double lastUpdateMs = 0.0;
    double intervalMs = 0.0;
};
