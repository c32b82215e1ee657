#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/** One deck as the TouchEngine bridge takes it, filled by the main component's timer pass. */
struct DeckSnapshot
{
    juce::String title, artist, album;
    double bpm = 0.0;
    double normalizedPosition = 0.0;
    int32_t beat = 0;
};
