#include "feed/WaveformData.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace
{
constexpr int32_t groupFactor = 4;
constexpr int marginPoints = 2;
constexpr float valueRange = 127.0f;
constexpr float colourRange = 255.0f;

void takeLow (WaveformData::Extremes& into, int8_t value, const uint8_t* colour)
{
    // Later points are drawn over earlier ones, so on a tie the later point's colour shows.
    if (value <= into.low)
    {
        into.low = value;
        std::memcpy (into.lowColour, colour, 3);
    }
}

void takeHigh (WaveformData::Extremes& into, int8_t value, const uint8_t* colour)
{
    if (value >= into.high)
    {
        into.high = value;
        std::memcpy (into.highColour, colour, 3);
    }
}

void merge (WaveformData::Extremes& into, const WaveformData::Extremes& from)
{
    if (from.isEmpty())
        return;
    takeLow (into, from.low, from.lowColour);
    takeHigh (into, from.high, from.highColour);
}

void merge (WaveformData::Extremes& into, const WaveformData::Point& p)
{
    const uint8_t colour[3] = { p.red, p.green, p.blue };
    takeLow (into, std::min (p.first, p.second), colour);
    takeHigh (into, std::max (p.first, p.second), colour);
}

float* putVertex (float* v, float x, float y, const float* rgb)
{
    v[0] = x;
    v[1] = y;
    v[2] = rgb[0];
    v[3] = rgb[1];
    v[4] = rgb[2];
    v[5] = 1.0f;
    return v + WaveformData::floatsPerVertex;
}
} // namespace

WaveformData::WaveformData (std::vector<Point> pointsToKeep, float scale) : points (std::move (pointsToKeep))
{
    // The same formulas as the reader's vertices, so both draw the same pixels.
    for (int value = -128; value < 128; ++value)
        heights[value + 128] = -((float) value / valueRange) * scale;
    for (int c = 0; c < 256; ++c)
        components[c] = (float) c / colourRange;

    // Each level groups four of the level below; the first groups four points.
    const auto count = (int64_t) points.size();
    for (int64_t size = groupFactor; size <= count; size *= groupFactor)
    {
        std::vector<Extremes> level ((size_t) ((count + size - 1) / size));
        if (levels.empty())
        {
            for (int64_t i = 0; i < count; ++i)
                merge (level[(size_t) (i / size)], points[(size_t) i]);
        }
        else
        {
            const auto& below = levels.back();
            for (size_t j = 0; j < below.size(); ++j)
                merge (level[j / groupFactor], below[j]);
        }
        levels.push_back (std::move (level));
    }
}

size_t WaveformData::getMemoryBytes() const
{
    size_t bytes = sizeof (*this) + points.capacity() * sizeof (Point);
    for (const auto& level : levels)
        bytes += level.capacity() * sizeof (Extremes);
    return bytes;
}

WaveformData::Extremes WaveformData::extremesOf (int32_t begin, int32_t end) const
{
    Extremes result;
    begin = std::max (begin, 0);
    end = std::min (end, getPointCount());

    // Climb while the position is aligned to a larger group that fits, step down near the end: a few
    // steps per level, in index order so that ties keep the later point.
    int64_t i = begin;
    while (i < end)
    {
        int levelIndex = -1;
        int64_t size = 1;
        while (levelIndex + 1 < (int) levels.size() && i % (size * groupFactor) == 0 && i + size * groupFactor <= end)
        {
            size *= groupFactor;
            ++levelIndex;
        }
        if (levelIndex < 0)
            merge (result, points[(size_t) i]);
        else
            merge (result, levels[(size_t) levelIndex][(size_t) (i / size)]);
        i += size;
    }
    return result;
}

WaveformData::Frame WaveformData::buildFrame (double offset, double hZoom, int viewWidth, float lineWidth, bool levelOfDetail,
                                              std::vector<float>& out) const
{
    if (points.size() < 2 || viewWidth <= 0 || ! (hZoom > 0.0) || ! std::isfinite (offset))
        return {};

    // Points per pixel column: the track spans hZoom view widths.
    const double density = (double) (points.size() - 1) / (hZoom * viewWidth);
    if (levelOfDetail && density > envelopeDensity)
        return buildEnvelope (offset, hZoom, viewWidth, lineWidth, out);
    return buildLines (offset, hZoom, viewWidth, lineWidth, out);
}

WaveformData::Frame WaveformData::buildLines (double offset, double hZoom, int viewWidth, float lineWidth,
                                              std::vector<float>& out) const
{
    // Only points whose segments can reach the view (half a line width and a pixel beyond its edges),
    // so that the pixels are those of drawing the whole track.
    const auto count = (int64_t) points.size();
    const double halfLinePixels = std::max (1.0, (double) lineWidth) * 0.5 + 1.0;
    const double reach = (1.0 + 2.0 * halfLinePixels / viewWidth) / hZoom;
    const double pointsPerUnit = (double) (count - 1) / 2.0;
    const double first = std::floor ((offset - reach + 1.0) * pointsPerUnit) - marginPoints;
    const double last = std::ceil ((offset + reach + 1.0) * pointsPerUnit) + marginPoints;
    const auto begin = (int64_t) std::clamp (first, 0.0, (double) count);
    const auto end = std::max (begin, (int64_t) std::clamp (last + 1.0, 0.0, (double) count));

    const auto vertexCount = (size_t) (end - begin) * 2;
    if (out.size() < vertexCount * floatsPerVertex)
        out.resize (vertexCount * floatsPerVertex);

    const float lastIndex = (float) (count - 1);
    float* v = out.data();
    for (int64_t i = begin; i < end; ++i)
    {
        const auto& p = points[(size_t) i];
        const float x = 2.0f * (float) i / lastIndex - 1.0f;
        const float rgb[3] = { components[p.red], components[p.green], components[p.blue] };
        v = putVertex (v, x, heights[p.first + 128], rgb);
        v = putVertex (v, x, heights[p.second + 128], rgb);
    }
    return { (int) vertexCount, false };
}

int32_t WaveformData::lastExtending (int32_t begin, int32_t end, int8_t low, int8_t high, int topLevel) const
{
    const auto extends = [low, high] (int8_t a, int8_t b) { return a < low || b > high; };

    // From the right, in the largest aligned groups that fit; a group that reaches outside the range
    // holds the point, which the next levels down find.
    int64_t i = end;
    while (i > begin)
    {
        int levelIndex = -1;
        int64_t size = 1;
        while (levelIndex + 1 <= topLevel && i % (size * groupFactor) == 0 && i - size * groupFactor >= begin)
        {
            size *= groupFactor;
            ++levelIndex;
        }
        if (levelIndex < 0)
        {
            const auto& p = points[(size_t) i - 1];
            if (extends (std::min (p.first, p.second), std::max (p.first, p.second)))
                return (int32_t) i - 1;
        }
        else
        {
            const auto& e = levels[(size_t) levelIndex][(size_t) ((i - size) / size)];
            if (extends (e.low, e.high))
                return lastExtending ((int32_t) (i - size), (int32_t) i, low, high, levelIndex - 1);
        }
        i -= size;
    }
    return -1;
}

WaveformData::Frame WaveformData::buildEnvelope (double offset, double hZoom, int viewWidth, float lineWidth,
                                                 std::vector<float>& out) const
{
    // Per column, the points a drawing of every point would still show: later points cover earlier
    // ones, so from the column's last point back, only a point reaching beyond all later ones shows, in
    // the rows beyond them. A handful of those, as column-wide quads from the outermost in, give each
    // row the colour of the last point covering it; the column's extremes, in the colours of the points
    // that made them, bound it.
    constexpr int verticesPerQuad = 6;
    const auto maximumVertices = (size_t) viewWidth * (size_t) (maximumLayers + 3) * verticesPerQuad;
    if (out.size() < maximumVertices * floatsPerVertex)
        out.resize (maximumVertices * floatsPerVertex);

    // Point i lies at pixel (((2i / (N - 1) - 1) - offset) * hZoom + 1) * W / 2; a column takes the
    // points whose lines reach into it.
    const auto count = (int64_t) points.size();
    const double halo = std::max (1.0, (double) lineWidth) * 0.5;
    const double pointsPerUnit = (double) (count - 1) / 2.0;
    const auto pointAtPixel = [&] (double pixel)
    {
        const double index = ((2.0 * pixel / viewWidth - 1.0) / hZoom + offset + 1.0) * pointsPerUnit;
        return (int32_t) std::clamp (std::ceil (index), 0.0, (double) count);
    };

    float* start = out.data();
    float* v = start;
    const float columnWidth = 2.0f / (float) viewWidth;
    const auto quad = [&] (float left, int8_t low, const uint8_t* lowColour, int8_t high, const uint8_t* highColour)
    {
        const float right = left + columnWidth;
        const float top = heights[low + 128], bottom = heights[high + 128];
        const float topRgb[3] = { components[lowColour[0]], components[lowColour[1]], components[lowColour[2]] };
        const float bottomRgb[3] = { components[highColour[0]], components[highColour[1]], components[highColour[2]] };
        v = putVertex (v, left, top, topRgb);
        v = putVertex (v, right, top, topRgb);
        v = putVertex (v, left, bottom, bottomRgb);
        v = putVertex (v, right, top, topRgb);
        v = putVertex (v, right, bottom, bottomRgb);
        v = putVertex (v, left, bottom, bottomRgb);
    };

    std::array<int32_t, maximumLayers> layers {};
    for (int column = 0; column < viewWidth; ++column)
    {
        const auto begin = pointAtPixel (column - halo);
        const auto end = pointAtPixel (column + 1 + halo);
        if (begin >= end)
            continue;

        // The visible points, from the last back.
        int layerCount = 0;
        int8_t low = 127, high = -128;
        int32_t next = end;
        while (layerCount < maximumLayers)
        {
            const auto found = lastExtending (begin, next, low, high, (int) levels.size() - 1);
            if (found < 0)
                break;
            const auto& p = points[(size_t) found];
            low = std::min ({ low, p.first, p.second });
            high = std::max ({ high, p.first, p.second });
            layers[(size_t) layerCount++] = found;
            next = found;
        }

        // Under them the column's whole envelope, so that no row between its extremes stays open (points
        // alternating between the extremes draw little more than dots on their own); and where more
        // points would show than are drawn on their own (a level falling steadily shows every point), a
        // band on each side from the column's extreme, in the colour of the point that made it, to the
        // outermost point drawn, in its colour.
        const float left = (float) column * columnWidth - 1.0f;
        const auto all = extremesOf (begin, end);
        quad (left, all.low, all.lowColour, all.high, all.highColour);
        if (layerCount == maximumLayers)
        {
            const auto& outer = points[(size_t) layers[(size_t) layerCount - 1]];
            const uint8_t outerRgb[3] = { outer.red, outer.green, outer.blue };
            if (all.low < low)
                quad (left, all.low, all.lowColour, low, outerRgb);
            if (all.high > high)
                quad (left, high, outerRgb, all.high, all.highColour);
        }
        for (int k = layerCount - 1; k >= 0; --k)
        {
            const auto& p = points[(size_t) layers[(size_t) k]];
            const uint8_t rgb[3] = { p.red, p.green, p.blue };
            quad (left, std::min (p.first, p.second), rgb, std::max (p.first, p.second), rgb);
        }
    }
    return { (int) ((v - start) / floatsPerVertex), true };
}
