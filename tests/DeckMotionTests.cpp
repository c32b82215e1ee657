#include "feed/DeckMotion.h"
#include "feed/UpdateIntervalEstimator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace
{
constexpr double updateMs = 1000.0 / 30.0, passMs = 14.0, frameMs = 1000.0 / 60.0;
constexpr double ratePerMs = 1.0e-5; // a track of 100 s

/** A deck server sending a position every 33.3 ms as given by positionAt (NaN: nothing sent), seen by
    the 14 ms timer pass, and the frames of a 60 Hz display asking for the position to show. */
struct Feed
{
    DeckMotion motion;
    std::function<double (double)> positionAt;
    double seen = 0.0, passed = 0.0; // last sent, and last seen by a pass
    double nextUpdate = 0.0, nextPass = 0.0, nextFrame = 0.0;
    std::vector<double> passedAtFrames; // what the pass had seen at each frame

    /** Runs until the time, returning the positions shown at each frame. */
    std::vector<double> runUntil (double endMs, bool smooth, double latencyMs = 0.0)
    {
        std::vector<double> shown;
        while (true)
        {
            const double t = std::min ({ nextUpdate, nextPass, nextFrame });
            if (t >= endMs)
                return shown;
            if (t == nextUpdate)
            {
                const double p = positionAt (t);
                if (! std::isnan (p))
                    seen = p;
                nextUpdate += updateMs;
            }
            else if (t == nextPass)
            {
                motion.update (seen, t);
                passed = seen;
                nextPass += passMs;
            }
            else
            {
                shown.push_back (motion.positionAt (t, smooth, latencyMs));
                passedAtFrames.push_back (passed);
                nextFrame += frameMs;
            }
        }
    }
};

double variation (const std::vector<double>& positions)
{
    std::vector<double> steps;
    for (size_t i = 1; i < positions.size(); ++i)
        steps.push_back (positions[i] - positions[i - 1]);
    double mean = 0.0, square = 0.0;
    for (const double s : steps)
        mean += s;
    mean /= (double) steps.size();
    for (const double s : steps)
        square += (s - mean) * (s - mean);
    return std::sqrt (square / (double) steps.size()) / mean;
}
} // namespace

TEST (DeckMotion, SteadyPlaybackScrollsInEvenStepsOnlyWithSmoothScrolling)
{
    Feed plain;
    plain.positionAt = [] (double t) { return 0.1 + t * ratePerMs; };
    plain.runUntil (1000.0, false);
    EXPECT_GT (variation (plain.runUntil (3000.0, false)), 0.5) << "0, then twice the distance";

    Feed smooth;
    smooth.positionAt = plain.positionAt;
    smooth.runUntil (1000.0, true);
    EXPECT_LE (variation (smooth.runUntil (3000.0, true)), 0.10);
}

TEST (DeckMotion, NeverAheadOfTheNextUpdateStopsAndJumpsAtOnce)
{
    double stopAt = 2000.0, jumpAt = 1.0e9;
    Feed feed;
    feed.positionAt = [&] (double t)
    {
        if (t >= jumpAt)
            return 0.8 + (t - jumpAt) * ratePerMs;
        return 0.1 + std::min (t, stopAt) * ratePerMs;
    };

    // Playing, then stopped (the server keeps sending the same position).
    feed.runUntil (stopAt, true);
    const double stoppedAt = 0.1 + stopAt * ratePerMs;
    const auto afterStop = feed.runUntil (stopAt + 500.0, true);
    for (const double p : afterStop)
        EXPECT_LE (p, stoppedAt + ratePerMs * updateMs * 1.1) << "at most one (measured) update interval ahead";
    EXPECT_DOUBLE_EQ (afterStop.back(), stoppedAt);
    const int framesOfTwoIntervals = (int) std::ceil ((DeckMotion::stoppedAfterIntervals + 1.0) * updateMs / frameMs) + 1;
    for (size_t i = (size_t) framesOfTwoIntervals; i < afterStop.size(); ++i)
        EXPECT_DOUBLE_EQ (afterStop[i], stoppedAt) << "stopped within two update intervals";

    // Playing again, then silence: it goes no further than one interval beyond the last position.
    stopAt = 1.0e9;
    feed.runUntil (4000.0, true);
    feed.positionAt = [] (double) { return std::nan (""); };
    const double last = feed.seen;
    for (const double p : feed.runUntil (4500.0, true))
        EXPECT_LE (p, last + ratePerMs * updateMs * 1.1);

    // A seek: shown at once (the frame after the pass that sees it), not glided.
    jumpAt = 5000.0;
    feed.positionAt = [&] (double t) { return t >= jumpAt ? 0.8 + (t - jumpAt) * ratePerMs : 0.1 + t * ratePerMs; };
    feed.runUntil (jumpAt, true);
    const auto afterJump = feed.runUntil (jumpAt + updateMs + passMs + frameMs, true);
    EXPECT_NEAR (afterJump.back(), 0.8, ratePerMs * 2.0 * updateMs);
}

TEST (DeckMotion, LatencyShiftsByRateTimesOffsetAndDefaultsAreThePositionsReceived)
{
    Feed feed;
    feed.positionAt = [] (double t) { return 0.2 + t * ratePerMs; };
    feed.runUntil (1000.0, false);

    for (const double latency : { 0.0, 250.0, -500.0 })
    {
        SCOPED_TRACE (latency);
        const double now = feed.nextPass - 1.0;
        const double shifted = feed.motion.positionAt (now, false, latency);
        EXPECT_NEAR (shifted - feed.passed, ratePerMs * latency, ratePerMs * std::abs (latency) * 0.05 + 1e-12);
    }

    // Defaults: exactly the last position seen, bit for bit, whatever happens.
    Feed plain;
    plain.positionAt = [] (double t) { return t < 1500.0 ? 0.123456789 + t * ratePerMs : 0.3; };
    const auto shown = plain.runUntil (3000.0, false, 0.0);
    ASSERT_EQ (shown.size(), plain.passedAtFrames.size());
    for (size_t i = 0; i < shown.size(); ++i)
        ASSERT_EQ (shown[i], plain.passedAtFrames[i]) << "frame " << i;

    // A stopped deck is not shifted.
    EXPECT_EQ (plain.motion.positionAt (plain.nextPass, false, 500.0), 0.3);
    EXPECT_EQ (plain.motion.rateAt (plain.nextPass), 0.0);
}

// The one measurement of the time between a deck's updates, which the deck motion and the compositor's
// pacing both use: the estimator alone from the times the updates are seen, and the deck motion from
// the same updates with their positions, must agree.
TEST (DeckMotion, UpdateIntervalFollowsSteadyAndJitteredUpdatesAndForgetsAStop)
{
    constexpr double startMs = 1.0e6;
    constexpr double gapMs = UpdateIntervalEstimator::longestIntervalMs + 100.0;
    const auto steady = [] (int i) { return startMs + i * updateMs; };
    // The 14 ms timer pass sees 30 updates a second 28 or 42 ms apart.
    const auto byThePass = [] (int i) { return startMs + std::ceil (i * updateMs / passMs) * passMs; };
    const auto playing = [] (int i) { return 0.1 + i * updateMs * ratePerMs; }; // as sent

    struct Case
    {
        const char* name;
        int updates;
        std::function<double (int)> timeOf, positionOf;
        double askedAfterMs; // after the last update
        double intervalMs;   // expected; 0 for unknown
        double toleranceMs;
        bool updating;
    };
    const Case cases[] = {
        { "steady", 30, steady, playing, 1.0, updateMs, 1.0e-6, true },
        { "jittered", 60, byThePass, playing, 1.0, updateMs, 4.0, true },
        { "stopped for longer than the stop rule", 30, steady, playing,
          UpdateIntervalEstimator::stoppedAfterIntervals * updateMs + 1.0, updateMs, 1.0e-6, false },
        { "moving again after a gap", 16, [=] (int i) { return steady (i) + (i == 15 ? gapMs : 0.0); }, playing, 1.0,
          0.0, 0.0, false },
        { "seek", 40, byThePass, [=] (int i) { return i < 20 ? playing (i) : 0.5 + playing (i); }, 1.0, updateMs, 4.0,
          true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        UpdateIntervalEstimator intervals;
        DeckMotion motion;
        for (int i = 0; i < c.updates; ++i)
        {
            intervals.update (c.timeOf (i));
            motion.update (c.positionOf (i), c.timeOf (i));
        }
        const double askedAt = c.timeOf (c.updates - 1) + c.askedAfterMs;

        EXPECT_NEAR (intervals.getIntervalMs(), c.intervalMs, c.toleranceMs);
        EXPECT_EQ (intervals.isUpdating (askedAt), c.updating);
        EXPECT_DOUBLE_EQ (motion.getUpdateIntervalMs(), intervals.getIntervalMs()) << "one measurement";
        if (c.updating)
            EXPECT_NEAR (motion.rateAt (askedAt), ratePerMs, ratePerMs * 0.05);
        else
            EXPECT_EQ (motion.positionAt (askedAt, true, 0.0), c.positionOf (c.updates - 1)) << "where it stopped";
    }
}
