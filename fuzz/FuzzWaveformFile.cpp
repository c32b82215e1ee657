// Cache files: whatever a disk or another program left in the cache folder.
#include "feed/WaveformCache.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static WaveformVertices vertices;
    juce::MemoryInputStream in (data, size, false);
    readWaveform (in, vertices, 0.9f);
    return 0;
}
