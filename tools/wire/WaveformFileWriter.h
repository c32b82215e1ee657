#pragma once

#include <cstdint>
#include <vector>

/** The bytes of a waveform cache file: the 24-byte header, the value pairs and, when colours are given,
    the colour block. Values hold points x pairsPerPoint pairs of two signed bytes; colours hold
    red, green, blue per colour. */
struct WaveformFileContent
{
    int32_t pairsPerPoint = 1;
    int32_t points = 0;
    std::vector<int8_t> values;
    std::vector<uint8_t> colours;
    bool withColourBlock = false;
};

std::vector<uint8_t> encodeWaveformFile (const WaveformFileContent& content);
