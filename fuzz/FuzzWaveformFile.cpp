// Cache files: whatever a disk or another program left in the cache folder, read as the views and the
// compositor read them.
#include "feed/WaveformCache.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::MemoryInputStream in (data, size, false);
    readWaveformData (in, 0.9f);
    return 0;
}
