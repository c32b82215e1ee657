#pragma once

#include <cstdint>

/** The live playback values of one deck, as the deck server last sent them (datagram type 1). */
struct Deck
{
    double pitch = 0.0;
    double position = 0.0;
    double position2 = 0.0;
    double normalizedPosition = 0.0;
    double bpm = 0.0;
    double length = 0.0;
    float eqLow = 0.0f;
    float eqMid = 0.0f;
    float eqHigh = 0.0f;
    int32_t deck = 0; // 1 to 4; 0 while never written
    int32_t beat = 0;

    bool operator== (const Deck&) const = default;
};
