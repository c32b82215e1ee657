#pragma once

#include "feed/DeckTable.h"
#include "feed/Meta.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>

/** The request pass: asks the deck server for the waveform of every deck whose track has no cache file
    yet, backing off from 1 s to 30 s while any stays missing. Receiver thread only; the state survives
    thread restarts. */
class WaveformRequests final
{
public:
    static constexpr uint32_t minimumIntervalMs = 1000;
    static constexpr uint32_t maximumIntervalMs = 30000;

    /** Looks for cache files in cacheFolder; with an empty File nothing is ever requested. */
    explicit WaveformRequests (const juce::File& cacheFolder);

    /** Sends one request datagram (the type byte, then the deck number). */
    using SendFunction = std::function<void (const uint8_t* datagram, int size)>;

    /** Runs the pass if more than the current interval has passed since the last one (unsigned
        millisecond difference, so the counter may wrap). Returns the number of requests made. */
    int requestMissingWaveforms (uint32_t now, const DeckTable<Meta>& metas, const SendFunction& send);

    /** Keys the server has said it has no waveform for; such decks are left out of the pass. */
    std::function<bool (const juce::String& key)> isUnavailable;

    uint32_t getRequestInterval() const { return requestInterval; }

private:
    juce::File folder;
    uint32_t lastRequestTime = 0;
    uint32_t requestInterval = minimumIntervalMs;
    Meta meta; // reused for reading the table

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformRequests)
};
