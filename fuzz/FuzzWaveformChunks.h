#pragma once

// Shared by the two chunk fuzz targets: one input is a run of datagrams, each behind a two-byte
// little-endian length, so that the fuzzer can build whole transfers. Every input gets a fresh table
// and a scratch cache folder that is emptied after anything was stored.
#include "feed/WaveformTransfers.h"

#include <cstddef>
#include <cstdint>

template <typename Handle>
void runWaveformChunks (const uint8_t* data, size_t size, Handle handle)
{
    static const juce::File folder = juce::File::createTempFile ("fuzz-cache");
    static const bool cleanUpAtExit = [] { std::atexit ([] { folder.deleteRecursively(); }); return true; }();
    (void) cleanUpAtExit;

    WaveformTransferLimits limits;
    limits.bytesHeld = 1 << 20; // keeps eviction reachable for the fuzzer
    WaveformTransfers transfers (folder, limits);
    bool stored = false;
    transfers.onStored = [&stored] { stored = true; };

    while (size >= 2)
    {
        const size_t length = std::min<size_t> (size - 2, (size_t) data[0] | ((size_t) data[1] << 8));
        handle (transfers, data + 2, length);
        data += 2 + length;
        size -= 2 + length;
    }

    if (stored)
        folder.deleteRecursively();
}
