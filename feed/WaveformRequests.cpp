#include "feed/WaveformRequests.h"

#include "feed/WaveformCache.h"
#include "feed/WireFormat.h"

WaveformRequests::WaveformRequests (const juce::File& cacheFolder) : folder (cacheFolder)
{
}

int WaveformRequests::requestMissingWaveforms (uint32_t now, const DeckTable<Meta>& metas, const SendFunction& send)
{
    if (folder == juce::File() || now - lastRequestTime <= requestInterval)
        return 0;

    lastRequestTime = now;
    int requests = 0;

    for (int deck = 1; deck <= DeckTable<Meta>::deckCount; ++deck)
    {
        metas.read (deck - 1, meta);
        if (meta.title.empty())
            continue;
        const auto key = waveformKey (meta.title);
        if (waveformCachePath (key, folder).existsAsFile() || (isUnavailable && isUnavailable (key)))
            continue;

        const uint8_t request[] = { WireFormat::requestType, (uint8_t) deck };
        send (request, (int) sizeof (request));
        ++requests; // counts even when the send fails
    }

    requestInterval = requests > 0 ? std::min (requestInterval * 2, maximumIntervalMs) : minimumIntervalMs;
    return requests;
}
