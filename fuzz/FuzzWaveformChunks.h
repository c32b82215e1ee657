#pragma once

// Shared by the two chunk fuzz targets: one input is a run of datagrams, each behind a two-byte
// little-endian length, so that the fuzzer can build whole transfers. Every input gets a fresh table
// whose finished files are taken by a sink that writes nothing: a disk write per input would slow the
// fuzzer a hundredfold, and the paths are still built and checked as for a real write.
#include "feed/WaveformTransfers.h"

#include <cstddef>
#include <cstdint>

class DiscardingFileSink final : public WaveformFileSink
{
public:
    bool write (const juce::File& file, std::vector<uint8_t>, const std::function<void()>& whenWritten) override
    {
        // Whatever the name was, the file must lie directly in the cache folder.
        if (file.getParentDirectory().getFileName() != "fuzz-cache-folder")
            __builtin_trap();
        if (whenWritten)
            whenWritten();
        return true;
    }
};

template <typename Handle>
void runWaveformChunks (const uint8_t* data, size_t size, Handle handle)
{
    static const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("fuzz-cache-folder");

    WaveformTransferLimits limits;
    limits.bytesHeld = 1 << 20; // keeps eviction reachable for the fuzzer
    WaveformTransfers transfers (folder, limits, std::make_unique<DiscardingFileSink>());

    while (size >= 2)
    {
        const size_t length = std::min<size_t> (size - 2, (size_t) data[0] | ((size_t) data[1] << 8));
        handle (transfers, data + 2, length);
        data += 2 + length;
        size -= 2 + length;
    }
}
