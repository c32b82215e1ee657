// Type-5 payloads from the network (the bytes after the type byte).
#include "fuzz/FuzzWaveformChunks.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    runWaveformChunks (data, size, [] (WaveformTransfers& t, const uint8_t* d, size_t n) { t.handlePackedWaveformChunk (d, n); });
    return 0;
}
