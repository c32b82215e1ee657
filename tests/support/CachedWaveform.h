#pragma once

#include <juce_core/juce_core.h>

#include "tools/wire/WaveformFileWriter.h"

#include <cstdint>

/** Writes a cache file of the name into the user's cache folder: the given number of points, each the
    pair (value, -value), without colours. False when it could not be written. */
bool writeCachedWaveform (const juce::String& name, int points, int8_t value);

/** Writes the content as the cache file of the name. False when it could not be written. */
bool writeCachedWaveform (const juce::String& name, const WaveformFileContent& content);

/** Points whose values step by 37 through -100..99, without colours: every point a long line, the
    benchmarks' track. */
WaveformFileContent sawtoothWaveformContent (int points);

/** Random values and colours (one per point), with pairsPerPoint pairs per point; the same seed gives the
    same content. */
WaveformFileContent randomWaveformContent (int points, int pairsPerPoint, unsigned seed);
