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
constexpr size_t bytesPerPixel = 4;
// How far beyond its geometry a smoothed line lights pixels, in pixels.
constexpr double lineFringe = 0.5;
// Points a column of an image scans at most; the rest of a denser column is its envelope.
constexpr int maximumColumnScan = 4096;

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

WaveformData::Frame WaveformData::buildFrame (double offset, double hZoom, int viewWidth, int viewHeight, float lineWidth,
                                              bool levelOfDetail, std::vector<float>& vertices, std::vector<uint8_t>& pixels) const
{
    if (points.size() < 2 || viewWidth <= 0 || viewHeight <= 0 || ! (hZoom > 0.0) || ! std::isfinite (offset))
        return {};

    // Points per pixel column: the track spans hZoom view widths.
    const double density = (double) (points.size() - 1) / (hZoom * viewWidth);
    if (levelOfDetail && density > envelopeDensity)
        return buildImage (offset, hZoom, viewWidth, viewHeight, lineWidth, pixels);
    return buildLines (offset, hZoom, viewWidth, lineWidth, vertices);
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

WaveformData::Frame WaveformData::buildImage (double offset, double hZoom, int viewWidth, int viewHeight, float lineWidth,
                                              std::vector<uint8_t>& pixels) const
{
    const auto byteCount = (size_t) viewWidth * (size_t) viewHeight * bytesPerPixel;
    if (pixels.size() < byteCount)
        pixels.resize (byteCount);
    std::fill (pixels.begin(), pixels.begin() + (std::ptrdiff_t) byteCount, (uint8_t) 0);

    // Point i lies at pixel (((2i / (N - 1) - 1) - offset) * hZoom + 1) * W / 2. A smoothed line lights
    // the pixels whose centres lie within half its width and half a pixel of it, across and along.
    const auto count = (int64_t) points.size();
    const double reach = std::max (1.0, (double) lineWidth) * 0.5 + lineFringe;
    const double pointsPerUnit = (double) (count - 1) / 2.0;
    const auto firstPointFrom = [&] (double pixel)
    {
        const double index = ((2.0 * pixel / viewWidth - 1.0) / hZoom + offset + 1.0) * pointsPerUnit;
        return (int32_t) std::clamp (std::floor (index) + 1.0, 0.0, (double) count);
    };
    const double rowsPerUnit = viewHeight * 0.5;
    std::array<int, 256> firstRow {}, lastRow {};
    for (int value = -128; value < 128; ++value)
    {
        // The rows a value's end of a line reaches, as far as half a pixel beyond it.
        const double y = ((double) heights[value + 128] + 1.0) * rowsPerUnit;
        firstRow[(size_t) (value + 128)] = (int) std::ceil (y - lineFringe - 0.5);
        lastRow[(size_t) (value + 128)] = (int) std::floor (y + lineFringe - 0.5);
    }

    std::vector<uint8_t>& image = pixels;
    for (int column = 0; column < viewWidth; ++column)
    {
        const double centre = column + 0.5;
        const auto begin = firstPointFrom (centre - reach);
        const auto end = firstPointFrom (centre + reach);
        if (begin >= end)
            continue;

        // Later points cover earlier ones: from the last point back, each paints only the rows no later
        // point has. The rows painted so far form one run around the middle in practice, so a point
        // inside it costs nothing; the scan ends once the run reaches the column's extremes.
        const auto all = extremesOf (begin, end);
        const int columnFirst = std::max (0, firstRow[(size_t) (all.high + 128)]);
        const int columnLast = std::min (viewHeight - 1, lastRow[(size_t) (all.low + 128)]);
        int paintedFirst = 0, paintedLast = -1; // one run of painted rows, empty at first
        const auto paint = [&] (int row, const Point& p)
        {
            auto* pixel = image.data() + ((size_t) row * (size_t) viewWidth + (size_t) column) * bytesPerPixel;
            if (pixel[3] != 0)
                return;
            pixel[0] = p.red;
            pixel[1] = p.green;
            pixel[2] = p.blue;
            pixel[3] = 255;
        };

        int scanned = 0;
        for (int32_t i = end - 1; i >= begin; --i)
        {
            if (paintedFirst <= columnFirst && paintedLast >= columnLast)
                break;
            const auto& p = points[(size_t) i];
            // Larger values lie lower.
            const int from = std::max (0, firstRow[(size_t) (std::max (p.first, p.second) + 128)]);
            const int to = std::min (viewHeight - 1, lastRow[(size_t) (std::min (p.first, p.second) + 128)]);
            if (from > to)
                continue;
            if (paintedLast < paintedFirst)
            {
                for (int row = from; row <= to; ++row)
                    paint (row, p);
                paintedFirst = from;
                paintedLast = to;
            }
            else if (to < paintedFirst - 1 || from > paintedLast + 1)
            {
                for (int row = from; row <= to; ++row) // apart from the run: rare, row by row
                    paint (row, p);
            }
            else
            {
                for (int row = from; row < paintedFirst; ++row)
                    paint (row, p);
                for (int row = paintedLast + 1; row <= to; ++row)
                    paint (row, p);
                paintedFirst = std::min (paintedFirst, from);
                paintedLast = std::max (paintedLast, to);
            }

            if (++scanned == maximumColumnScan)
                break;
        }

        // What no point reached between the column's extremes is its envelope, in the colours of the
        // points that made them: a column of very many points beyond the scan, or points alternating
        // between the extremes, still fill it from top to bottom.
        if (paintedFirst > columnFirst || paintedLast < columnLast)
        {
            const int middle = (columnFirst + columnLast) / 2;
            const Point lowPoint { all.low, all.low, all.lowColour[0], all.lowColour[1], all.lowColour[2] };
            const Point highPoint { all.high, all.high, all.highColour[0], all.highColour[1], all.highColour[2] };
            for (int row = columnFirst; row <= columnLast; ++row)
                paint (row, row > middle ? lowPoint : highPoint);
        }
    }
    return { 0, true };
}
