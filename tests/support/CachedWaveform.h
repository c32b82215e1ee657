#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/** Writes a cache file of the name into the user's cache folder: the given number of points, each the
    pair (value, -value), without colours. False when it could not be written. */
bool writeCachedWaveform (const juce::String& name, int points, int8_t value);
