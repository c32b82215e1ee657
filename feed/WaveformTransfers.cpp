#include "feed/WaveformTransfers.h"

#include "feed/MessageMap.h"
#include "feed/WaveformCache.h"
#include "feed/WireFormat.h"
#include "platform/AtomicFile.h"

#include <cstring>

namespace
{
uint64_t readUInt64LE (const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

uint32_t readUInt32LE (const uint8_t* p)
{
    return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
}

/** Writes each file at once on the calling thread. */
class ImmediateFileSink final : public WaveformFileSink
{
public:
    bool write (const juce::File& file, std::vector<uint8_t> bytes, const std::function<void()>& whenWritten) override
    {
        if (! file.getParentDirectory().createDirectory()
            || ! writeFileAtomically (file, bytes.data(), bytes.size(), ExistingFile::keep))
            return false;
        if (whenWritten)
            whenWritten();
        return true;
    }
};
} // namespace

WaveformTransfers::WaveformTransfers (const juce::File& cacheFolder, Limits transferLimits,
                                      std::unique_ptr<WaveformFileSink> fileSink)
    : folder (cacheFolder), limits (transferLimits),
      sink (fileSink != nullptr ? std::move (fileSink) : std::make_unique<ImmediateFileSink>())
{
    // A crash in the middle of a write leaves its temporary file behind; nothing else ever removes it.
    removeLeftoverTemporaryFiles (folder);
}

WaveformTransfers::~WaveformTransfers() = default;

bool WaveformTransfers::isUnavailable (const juce::String& name) const
{
    return unavailable.count (name) != 0;
}

void WaveformTransfers::markUnavailable (const juce::String& name)
{
    if (limits.unavailableNames == 0 || ! unavailable.insert (name).second)
        return;
    unavailableOrder.push_back (name);
    if (unavailableOrder.size() > limits.unavailableNames)
    {
        unavailable.erase (unavailableOrder.front());
        unavailableOrder.pop_front();
    }
}

void WaveformTransfers::handleRawWaveformChunk (const uint8_t* datagram, size_t size)
{
    // A datagram shorter than the header carries no complete header: dropped.
    if (folder == juce::File())
        return;
    if (size < WireFormat::rawHeaderSize)
        return countMalformed();

    const auto* nameField = reinterpret_cast<const char*> (datagram + WireFormat::rawNameOffset);
    const std::string key (nameField, ::strnlen (nameField, WireFormat::rawNameSize));
    const auto name = waveformNameFromBytes (key.data(), key.size());

    // A name that could reach outside the cache folder is never taken.
    if (! isValidWaveformName (name))
        return count (&ReceiverCounters::refusedBadName);

    const auto total = readUInt64LE (datagram + WireFormat::rawTotalOffset);
    const auto order = readUInt32LE (datagram + WireFormat::rawOrderOffset);

    const auto* data = datagram + WireFormat::rawHeaderSize;
    if (addChunk (key, total, order, data, size - WireFormat::rawHeaderSize, true) != ChunkResult::complete)
        return;

    // An empty waveform is the server's "no waveform for this track": nothing is stored (the reader would
    // reject it), and the name is remembered so that the track is not asked for again and again.
    auto bytes = takeJoined (key);
    if (bytes.empty())
        markUnavailable (name);
    else
        store (name, std::move (bytes));
}

void WaveformTransfers::handlePackedWaveformChunk (const uint8_t* payload, size_t size)
{
    MessageMap chunk;
    if (folder == juce::File())
        return;
    if (! chunk.parse (payload, size))
        return countMalformed();

    std::string_view type;
    std::span<const uint8_t> hash, data;
    uint64_t total = 0;
    uint32_t order = 0;
    chunk.forEach ([&] (std::string_view key, const MessageValue& v)
                   {
                       if (key == "Type")
                           type = v.toStr();
                       else if (key == "Hash")
                           hash = v.toBin();
                       else if (key == "Total")
                           total = v.toUInt64();
                       else if (key == "Order")
                           order = v.toUInt32();
                       else if (key == "Data")
                           data = v.toBin();
                   });

    if (type != WireFormat::packedChunkKind || hash.empty())
        return countMalformed();

    const std::string key (reinterpret_cast<const char*> (hash.data()), hash.size());
    if (addChunk (key, total, order, data.data(), data.size(), false) != ChunkResult::complete)
        return;

    const auto joined = takeJoined (key);
    MessageMap file;
    if (joined.empty() || ! file.parse (joined.data(), joined.size()))
        return countMalformed();

    const auto fileData = file.find ("Data").toBin();
    const auto fileHash = file.find ("Hash").toBin();
    if (fileData.empty() || fileHash.empty())
        return countMalformed();

    const auto name = waveformNameFromBytes (fileHash.data(), fileHash.size());
    if (isValidWaveformName (name))
        store (name, std::vector<uint8_t> (fileData.begin(), fileData.end()));
    else
        count (&ReceiverCounters::refusedBadName);
}

WaveformTransfers::ChunkResult WaveformTransfers::addChunk (const std::string& key, uint64_t total, uint64_t order,
                                                            const uint8_t* data, size_t size, bool completesAtZero)
{
    if (total > limits.waveformSize)
    {
        count (&ReceiverCounters::refusedOverCaps);
        if (const auto it = transfers.find (key); it != transfers.end())
            remove (it);
        return ChunkResult::dropped;
    }

    const auto it = transfers.try_emplace (key).first;
    auto& transfer = it->second;
    transfer.total = total;
    transfer.lastTouched = ++touchCounter;

    if (transfer.chunks.find (order) == transfer.chunks.end())
    {
        transfer.chunks.emplace (order, std::vector<uint8_t> (data, data + size));
        transfer.received += size;
        held += size + chunkOverhead;
    }

    // More than announced can never complete: drop it rather than hold it for ever.
    if (transfer.received > transfer.total)
    {
        count (&ReceiverCounters::refusedOverCaps);
        remove (it);
        return ChunkResult::dropped;
    }

    if (transfer.received == transfer.total && (completesAtZero || transfer.total != 0))
        return ChunkResult::complete;

    evictUntilWithinLimits (key);
    return transfers.count (key) != 0 ? ChunkResult::stored : ChunkResult::dropped;
}

std::vector<uint8_t> WaveformTransfers::takeJoined (const std::string& key)
{
    std::vector<uint8_t> joined;
    const auto it = transfers.find (key);
    if (it == transfers.end())
        return joined;

    joined.reserve ((size_t) it->second.received);
    for (const auto& [order, data] : it->second.chunks)
        joined.insert (joined.end(), data.begin(), data.end());

    remove (it);
    return joined;
}

void WaveformTransfers::remove (std::map<std::string, WaveformTransfer>::iterator it)
{
    held -= it->second.received + it->second.chunks.size() * chunkOverhead;
    transfers.erase (it);
}

void WaveformTransfers::evictUntilWithinLimits (const std::string& keep)
{
    while (transfers.size() > limits.transfers || held > limits.bytesHeld)
    {
        // The transfer with the fewest chunks goes first, the least recently touched among equals: a
        // flood of one-chunk transfers under ever-new names then displaces only itself, never a real
        // waveform whose lost chunks a re-request is about to fill.
        const auto goesBefore = [] (const WaveformTransfer& a, const WaveformTransfer& b)
        { return a.chunks.size() != b.chunks.size() ? a.chunks.size() < b.chunks.size() : a.lastTouched < b.lastTouched; };
        auto victim = transfers.end();
        for (auto it = transfers.begin(); it != transfers.end(); ++it)
            if (it->first != keep && (victim == transfers.end() || goesBefore (it->second, victim->second)))
                victim = it;

        // Only the newest transfer is left and it alone is too large: it goes too.
        if (victim == transfers.end())
            victim = transfers.find (keep);
        if (victim == transfers.end())
            return;
        count (victim->first == keep ? &ReceiverCounters::refusedOverCaps : &ReceiverCounters::transfersEvicted);
        remove (victim);
    }
}

bool WaveformTransfers::store (const juce::String& name, std::vector<uint8_t> bytes)
{
    const auto file = waveformCachePath (name, folder);
    if (file == juce::File() || file.exists())
        return false;

    return sink->write (file, std::move (bytes), [this]
                        {
                            if (onStored)
                                onStored();
                        });
}

void WaveformTransfers::count (ReceiverCounters::Counter ReceiverCounters::*counter)
{
    if (counters != nullptr)
        ReceiverCounters::increment (counters->*counter);
}

void WaveformTransfers::countMalformed()
{
    if (counters != nullptr)
        counters->noteDropped (ReceiverSnapshot::malformed);
}
