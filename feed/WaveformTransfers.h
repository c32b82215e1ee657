#pragma once

#include "feed/WaveformFileSink.h"
#include "feed/ReceiverCounters.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

/** One waveform arriving in chunks: the chunks so far, by order number, and the announced total. */
struct WaveformTransfer
{
    uint64_t total = 0;
    uint64_t received = 0;        // sum of the stored chunks' data lengths
    std::map<uint64_t, std::vector<uint8_t>> chunks; // by order, so joining needs no sort
    uint64_t lastTouched = 0;     // for evicting the least recently touched of the smallest transfers
};

/** What the transfer table may hold at most. */
struct WaveformTransferLimits
{
    size_t transfers = 32;
    uint64_t bytesHeld = 256ull << 20;
    uint64_t waveformSize = 128ull << 20; // far beyond any track's waveform file
    size_t unavailableNames = 1024;       // names the server said it has no waveform for, newest kept
};

/** The transfer table of the receiver: reassembles raw (type 3) and packed (type 5) waveform chunks and
    stores each finished waveform in the cache folder. Receiver thread only.

    Memory stays bounded whatever the network sends: at most limits.transfers transfers and
    limits.bytesHeld bytes are held (the transfer with the fewest chunks goes first, the least recently
    touched among equals), and a transfer
    announcing more than limits.waveformSize or receiving more than it announced is dropped. */
class WaveformTransfers final
{
public:
    /** What one stored chunk costs beyond its data (map node, vector, allocation), counted as held. */
    static constexpr uint64_t chunkOverhead = 128;

    using Limits = WaveformTransferLimits;

    /** Files go to cacheFolder through the sink, or are written at once on the calling thread when no
        sink is given; with an empty folder nothing is held or stored. */
    explicit WaveformTransfers (const juce::File& cacheFolder, Limits limits = {},
                                std::unique_ptr<WaveformFileSink> sink = nullptr);
    ~WaveformTransfers();

    /** Invoked after a waveform file was written, on the thread that wrote it. */
    std::function<void()> onStored;

    /** One whole type-3 datagram, type byte included. */
    void handleRawWaveformChunk (const uint8_t* datagram, size_t size);

    /** The payload of one type-5 datagram (after the type byte). */
    void handlePackedWaveformChunk (const uint8_t* payload, size_t size);

    /** True when the server answered this name with an empty raw transfer, its way of saying that it
        has no waveform for the track: asking again would only get the same answer. For this run only. */
    bool isUnavailable (const juce::String& name) const;
    /** Where drops, refusals and evictions are counted; none by default. */
    void setCounters (ReceiverCounters* receiverCounters) { counters = receiverCounters; }

    size_t transfersInProgress() const { return transfers.size(); }
    uint64_t bytesHeld() const { return held; }
    const juce::File& getCacheFolder() const { return folder; }

private:
    enum class ChunkResult
    {
        dropped,
        stored,
        complete
    };

    /** Files the chunk under the key and reports whether the transfer is now complete. */
    ChunkResult addChunk (const std::string& key, uint64_t total, uint64_t order, const uint8_t* data, size_t size,
                          bool completesAtZero);
    /** Joins the chunks in order and removes the transfer. */
    std::vector<uint8_t> takeJoined (const std::string& key);
    void remove (std::map<std::string, WaveformTransfer>::iterator it);
    void evictUntilWithinLimits (const std::string& keep);
    /** Hands a new cache file (never replacing one) to the sink, which notifies once it is written. */
    bool store (const juce::String& name, std::vector<uint8_t> bytes);
    void markUnavailable (const juce::String& name);
    void count (ReceiverCounters::Counter ReceiverCounters::*counter);
    void countMalformed();

    juce::File folder;
    Limits limits;
    std::map<std::string, WaveformTransfer> transfers;
    uint64_t held = 0;
    uint64_t touchCounter = 0;
    std::unique_ptr<WaveformFileSink> sink;
    std::set<juce::String> unavailable;
    std::deque<juce::String> unavailableOrder; // oldest first, for keeping the set bounded
    ReceiverCounters* counters = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformTransfers)
};
