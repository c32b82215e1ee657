#pragma once

#include <cstdint>
#include <string>
#include <vector>

/** One track of the simulator's built-in list. */
struct SyntheticTrack
{
    std::string title, artist, album, filePath; // UTF-8
    double bpm = 120.0;
    double lengthSeconds = 180.0;
};

/** The built-in tracks; titles in ASCII and with other characters. */
const std::vector<SyntheticTrack>& syntheticTracks();

/** A waveform cache file for the track, the same bytes for the same title every time: beats at the
    track's tempo shaped into phrases, pairsPerPoint pairs per point, and a colour block that runs from
    blue where lows dominate to warm colours where highs do. */
std::vector<uint8_t> synthesiseWaveformFile (const SyntheticTrack& track, int pairsPerPoint, double pointsPerSecond);
