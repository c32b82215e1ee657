#pragma once

#include "feed/WaveformCache.h"

/** Reads the bytes of a cache file from a stream as readWaveformFile reads the file: for tests that hold
    the bytes in memory. */
inline bool readWaveform (juce::InputStream& in, WaveformVertices& out, float scale)
{
    return out.assign (readWaveformData (in, scale).get());
}
