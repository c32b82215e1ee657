#pragma once

#include "feed/ReceiverCounters.h"
#include "platform/InterfaceAddresses.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

/** Turns the receiver's counters into the one status line the user reads: whether deck data arrives,
    and when it does not, the most likely cause. Pure: the same snapshots, times and interface list give
    the same texts, so every situation can be checked without a network. */
class FeedStatus final
{
public:
    /** Silence longer than this is reported (the receiver's own silence limit). */
    static constexpr uint32_t silenceLimitMs = 2000;
    /** The rate before two snapshots were compared: the line leaves it out. */
    static constexpr double unknownRate = -1.0;

    enum class Level
    {
        waiting,   // nothing to worry about yet
        receiving, // deck data arrives
        problem    // the user should act
    };

    struct Line
    {
        juce::String text;
        Level level = Level::waiting;
        bool operator== (const Line&) const = default;
    };

    FeedStatus() = default;

    /** The line for a new snapshot taken at now (millisecond counter). Datagrams per second are measured
        against the snapshot of the previous update. */
    Line update (const ReceiverSnapshot& snapshot, uint32_t now, const std::vector<InterfaceAddress>& interfaces);

    double getDatagramsPerSecond() const { return rate; }

    /** The line for a snapshot, given the datagram rate (or unknownRate). */
    static Line describe (const ReceiverSnapshot& snapshot, uint32_t now, double datagramsPerSecond,
                          const std::vector<InterfaceAddress>& interfaces);

    /** Every counter, one topic a line: the status line's hover text. */
    static juce::String details (const ReceiverSnapshot& snapshot, uint32_t now);

    /** Every counter as a JSON object, for scripts. */
    static juce::var toJson (const ReceiverSnapshot& snapshot, uint32_t now);

    /** "127.0.0.1:3650", "*:3650" for every address, with " and 239.0.0.1" when multicast is on. */
    static juce::String listenText (const ReceiverSnapshot& snapshot);

    /** The interface the datagrams arrive on: the listen address's own when the socket is bound to one,
        else the one whose network holds the last sender. -1 when nothing arrived or none fits. */
    static int arrivalInterface (const ReceiverSnapshot& snapshot, const std::vector<InterfaceAddress>& interfaces);

    /** True for the empty text (every address) and for an address of one of the interfaces. */
    static bool isLocalAddress (const juce::String& listenAddress, const std::vector<InterfaceAddress>& interfaces);

    /** "3 s", "75 s", "4 min". */
    static juce::String durationText (uint32_t milliseconds);

private:
    bool hasPrevious = false;
    uint64_t previousDatagrams = 0;
    uint32_t previousTime = 0;
    double rate = unknownRate;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FeedStatus)
};
