// Type-3 datagrams from the network, whole (type byte included).
#include "fuzz/FuzzWaveformChunks.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    runWaveformChunks (data, size, [] (WaveformTransfers& t, const uint8_t* d, size_t n) { t.handleRawWaveformChunk (d, n); });
    return 0;
}
