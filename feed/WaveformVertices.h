#pragma once

#include "feed/WaveformData.h"

#include <cstdint>
#include <vector>

/** A cache file read as a vertex list: per point two vertices of x, y, red, green, blue, alpha. The
    views and the compositor draw from the compact WaveformData instead; this list is made from it, so
    both come out of one set of reading rules. */
struct WaveformVertices
{
    static constexpr int floatsPerVertex = WaveformData::floatsPerVertex;
    static constexpr int floatsPerPoint = 2 * floatsPerVertex;

    std::vector<float> vertices;
    int32_t pointCount = 0;
    bool loaded = false;

    /** Empty, keeping the vertex storage for the next read. */
    void clear()
    {
        vertices.clear();
        pointCount = 0;
        loaded = false;
    }

    /** Takes every point of a read waveform; empty and not loaded for nullptr (a failed read). Returns
        whether it loaded. */
    bool assign (const WaveformData* data)
    {
        clear();
        if (data == nullptr)
            return false;

        pointCount = data->getPointCount();
        vertices.resize ((size_t) pointCount * floatsPerPoint);
        data->writeVertices (0, pointCount, vertices.data());
        loaded = true;
        return true;
    }
};
