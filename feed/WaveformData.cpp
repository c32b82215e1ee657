#include "feed/WaveformData.h"

#include "feed/HelperThread.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace
{
constexpr int32_t groupFactor = 4;
constexpr int marginPoints = 2;
constexpr float valueRange = 127.0f;
constexpr float colourRange = 255.0f;
// How far beyond its geometry a smoothed line lights pixels, in pixels.
constexpr double lineFringe = 0.5;
// Points a column takes at most (each reaching beyond the ones taken before); what they leave open in
// a column beyond that is filled by its envelope.
constexpr int maximumColumnScan = 128;
// Sub-pixel steps of the renderer's fixed-point positions.
constexpr float subpixelSteps = 256.0f;
// Columns built before they are written out row by row: a block's rows fill whole cache lines.
constexpr int blockColumns = 16;
// Columns from which an envelope is split with a helper thread: fewer are built in about the time it
// takes to wake it.
constexpr int helperColumns = 512;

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

/** The rows of one pixel column that the points taken so far (from the column's last point back)
    paint: one run around the middle, which nearly every point joins, and a few intervals apart from
    it. Says in which rows each new point still shows, as runs of its colour. */
class ColumnRows
{
public:
    struct Run
    {
        int firstRow = 0, lastRow = 0; // rows from the bottom, as OpenGL's
        uint8_t red = 0, green = 0, blue = 0;
    };

    void reset()
    {
        first = 0;
        last = -1;
        apart.clear();
        runs.clear();
    }

    bool covers (int from, int to) const { return first <= from && last >= to; }

    /** Takes a point painting rows [from, to]; true when it joined the run around the middle. */
    bool add (int from, int to, const WaveformData::Point& p)
    {
        if (last < first)
        {
            runs.push_back ({ from, to, p.red, p.green, p.blue });
            first = from;
            last = to;
            return true;
        }
        if (to < first - 1 || from > last + 1)
        {
            showWhereFree (from, to, p);
            addApart (from, to);
            return false;
        }
        showWhereFree (from, first - 1, p);
        showWhereFree (last + 1, to, p);
        first = std::min (first, from);
        last = std::max (last, to);
        // Intervals apart from the run that it now reaches join it.
        takeTouching (first, last);
        return true;
    }

    /** The runs found, from the last point's back: drawn in reverse, later points cover earlier. */
    std::vector<Run> runs;

private:
    /** Runs of the point's colour over the rows of [from, to] that no interval apart holds. */
    void showWhereFree (int from, int to, const WaveformData::Point& p)
    {
        int next = from;
        for (const auto& [a, b] : apart)
        {
            if (b < next)
                continue;
            if (a > to)
                break;
            if (a > next)
                runs.push_back ({ next, a - 1, p.red, p.green, p.blue });
            next = b + 1;
        }
        if (next <= to)
            runs.push_back ({ next, to, p.red, p.green, p.blue });
    }

    void addApart (int from, int to)
    {
        takeTouching (from, to);
        apart.insert (std::upper_bound (apart.begin(), apart.end(), std::make_pair (from, to)), { from, to });
    }

    /** Removes the intervals apart that overlap or adjoin [from, to], widening it by them. One pass is
        enough: the intervals neither overlap nor adjoin one another. */
    void takeTouching (int& from, int& to)
    {
        const auto taken = std::remove_if (apart.begin(), apart.end(), [&] (std::pair<int, int> interval)
                                           {
                                               if (interval.second < from - 1 || interval.first > to + 1)
                                                   return false;
                                               from = std::min (from, interval.first);
                                               to = std::max (to, interval.second);
                                               return true;
                                           });
        apart.erase (taken, apart.end());
    }

    int first = 0, last = -1;
    std::vector<std::pair<int, int>> apart; // sorted, disjoint, none reaching the run
};

/** Colour bytes as an sRGB frame buffer stores the components the lines draw (byte / 255). */
const std::array<uint8_t, 256>& srgbEncoded()
{
    static const auto table = []
    {
        std::array<uint8_t, 256> encoded {};
        for (int c = 0; c < 256; ++c)
        {
            const double linear = c / (double) colourRange;
            const double srgb = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow (linear, 1.0 / 2.4) - 0.055;
            encoded[(size_t) c] = (uint8_t) std::lround (std::clamp (srgb, 0.0, 1.0) * 255.0);
        }
        return encoded;
    }();
    return table;
}

uint32_t texelOf (uint8_t red, uint8_t green, uint8_t blue, WaveformData::TexelFormat format)
{
    if (format.srgb)
    {
        const auto& encoded = srgbEncoded();
        red = encoded[red];
        green = encoded[green];
        blue = encoded[blue];
    }
    const uint8_t bytes[4] = { format.bgra ? blue : red, green, format.bgra ? red : blue, 255 };
    uint32_t texel;
    std::memcpy (&texel, bytes, sizeof (texel));
    return texel;
}

/** Writes columns of texels (each height long, one after another) as rows of a picture whose rows lie
    stride texels apart (a negative stride writes them upwards), four rows and four columns at a time
    where the processor allows. */
void transposeColumns (const uint32_t* columns, int columnCount, int height, uint32_t* picture, ptrdiff_t stride)
{
    int row = 0;
#if defined(__SSE2__)
    for (; row + 4 <= height; row += 4)
    {
        int c = 0;
        for (; c + 4 <= columnCount; c += 4)
        {
            const auto* from = columns + (size_t) c * (size_t) height + (size_t) row;
            const auto a0 = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (from));
            const auto a1 = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (from + height));
            const auto a2 = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (from + 2 * height));
            const auto a3 = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (from + 3 * height));
            const auto t0 = _mm_unpacklo_epi32 (a0, a1), t1 = _mm_unpacklo_epi32 (a2, a3);
            const auto t2 = _mm_unpackhi_epi32 (a0, a1), t3 = _mm_unpackhi_epi32 (a2, a3);
            auto* to = picture + (ptrdiff_t) row * stride + c;
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (to), _mm_unpacklo_epi64 (t0, t1));
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (to + stride), _mm_unpackhi_epi64 (t0, t1));
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (to + 2 * stride), _mm_unpacklo_epi64 (t2, t3));
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (to + 3 * stride), _mm_unpackhi_epi64 (t2, t3));
        }
        for (; c < columnCount; ++c)
            for (int r = row; r < row + 4; ++r)
                picture[(ptrdiff_t) r * stride + c] = columns[(size_t) c * (size_t) height + (size_t) r];
    }
#endif
    for (; row < height; ++row)
        for (int c = 0; c < columnCount; ++c)
            picture[(ptrdiff_t) row * stride + c] = columns[(size_t) c * (size_t) height + (size_t) row];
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
    // Every y is one of 256 values and every colour component one of 256: each computed once.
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

int32_t WaveformData::lastExtending (int32_t begin, int32_t end, int8_t low, int8_t high, int topLevel) const
{
    const auto extends = [low, high] (int8_t a, int8_t b) { return a < low || b > high; };

    // From the right, in the largest aligned groups that fit; a group that reaches outside the range
    // holds the point, which the levels below find.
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

WaveformData::Frame WaveformData::buildFrame (double offset, double hZoom, int viewWidth, int viewHeight, float lineWidth,
                                              bool levelOfDetail, std::vector<float>& vertices,
                                              std::vector<uint32_t>& texels, TexelFormat format, HelperThread* helper) const
{
    if (points.size() < 2 || viewWidth <= 0 || viewHeight <= 0 || ! (hZoom > 0.0) || ! std::isfinite (offset))
        return {};

    // Points per pixel column: the track spans hZoom view widths.
    const double density = (double) (points.size() - 1) / (hZoom * viewWidth);
    if (levelOfDetail && density > envelopeDensity)
    {
        const auto texelCount = (size_t) viewWidth * (size_t) viewHeight;
        if (texels.size() < texelCount)
            texels.resize (texelCount);
        const Envelope envelope { offset, hZoom, viewWidth, viewHeight, lineWidth, texels.data(), format };
        if (helper == nullptr || viewWidth < helperColumns)
            return buildEnvelope (envelope, 0, viewWidth);
        // Halves of whole blocks of columns: each thread writes only texels of its own.
        const int split = (viewWidth / 2 + blockColumns - 1) / blockColumns * blockColumns;
        Frame left, right;
        helper->runAlongside ([&] { left = buildEnvelope (envelope, 0, split); },
                              [&] { right = buildEnvelope (envelope, split, viewWidth); });
        return { 0, true, std::min (left.firstRow, right.firstRow), std::max (left.lastRow, right.lastRow) };
    }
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

    writeVertices ((int32_t) begin, (int32_t) end, out.data());
    return { (int) vertexCount, false };
}

void WaveformData::writeVertices (int32_t begin, int32_t end, float* out) const
{
    const float lastIndex = (float) (getPointCount() - 1);
    for (int32_t i = begin; i < end; ++i)
    {
        const auto& p = points[(size_t) i];
        const float x = 2.0f * (float) i / lastIndex - 1.0f;
        const float rgb[3] = { components[p.red], components[p.green], components[p.blue] };
        out = putVertex (out, x, heights[p.first + 128], rgb);
        out = putVertex (out, x, heights[p.second + 128], rgb);
    }
}

WaveformData::Frame WaveformData::buildEnvelope (const Envelope& envelope, int firstColumn, int endColumn) const
{
    const double offset = envelope.offset, hZoom = envelope.hZoom;
    const int viewWidth = envelope.viewWidth, viewHeight = envelope.viewHeight;
    const float lineWidth = envelope.lineWidth;
    uint32_t* const out = envelope.texels;
    const TexelFormat format = envelope.format;
    // Point i lies at pixel (((2i / (N - 1) - 1) - offset) * hZoom + 1) * W / 2. A smoothed line lights
    // the pixels whose centres lie within half its width and half a pixel of it, across and along.
    const auto count = (int64_t) points.size();
    const double reach = std::max (1.0, (double) lineWidth) * 0.5 + lineFringe;
    const double pointsPerUnit = (double) (count - 1) / 2.0;
    // The point index at a pixel x is linear in x: index = x * indexPerPixel + indexAtZero.
    const double indexPerPixel = 2.0 / viewWidth / hZoom * pointsPerUnit;
    const double indexAtZero = (-1.0 / hZoom + offset + 1.0) * pointsPerUnit;

    // Which points light a column is decided on sub-pixel edges, so it is decided as the renderer does:
    // the point's x in 32-bit floats as the vertex shader and the viewport compute it, the edges of the
    // quad a smoothed line becomes, snapped to 1/256 pixel with pixel centres at whole numbers, and a
    // pixel lit when its centre lies on or right of the left edge and left of the right one.
    const float lastIndex = (float) (count - 1), offsetF = (float) offset, zoomF = (float) hZoom;
    const float halfView = (float) viewWidth * 0.5f;
    const float halfQuad = lineWidth <= 1.0f ? 1.0f : 0.5f * lineWidth + 0.5f;
    const auto snappedX = [&] (int64_t i, float edge)
    {
        const float x = 2.0f * (float) i / lastIndex - 1.0f;
        const float window = (x - offsetF) * zoomF * halfView + halfView;
        return (int64_t) std::lrint ((window + edge - 0.5f) * subpixelSteps);
    };
    // The first point from the estimate on whose edge lies beyond the column's centre.
    const auto firstBeyond = [&] (int column, float edge, double estimate)
    {
        const int64_t centre = (int64_t) column * subpixelSteps;
        auto i = (int64_t) std::clamp (std::floor (estimate), 0.0, (double) count);
        while (i > 0 && snappedX (i - 1, edge) > centre)
            --i;
        while (i < count && snappedX (i, edge) <= centre)
            ++i;
        return (int32_t) i;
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

    thread_local ColumnRows columnRows;
    auto& rows = columnRows;

    Frame frame { 0, true, viewHeight, -1 };

    // A block of columns is built one column after another, each column's texels side by side, and
    // then turned into rows of the picture: writing the picture a column at a time would touch a
    // cache line per row of every column.
    thread_local std::vector<uint32_t> block;
    block.assign ((size_t) blockColumns * (size_t) viewHeight, 0u);
    int blockFirstRow = viewHeight, blockLastRow = -1; // the rows of the block written so far
    const auto writeBlock = [&] (int blockStart, int columnCount)
    {
        if (format.topDown)
            transposeColumns (block.data(), columnCount, viewHeight,
                              out + (size_t) (viewHeight - 1) * (size_t) viewWidth + blockStart, -(ptrdiff_t) viewWidth);
        else
            transposeColumns (block.data(), columnCount, viewHeight, out + blockStart, (ptrdiff_t) viewWidth);
        for (int c = 0; c < columnCount && blockFirstRow <= blockLastRow; ++c)
        {
            auto* column = block.data() + (size_t) c * (size_t) viewHeight;
            std::fill (column + blockFirstRow, column + blockLastRow + 1, 0u);
        }
        blockFirstRow = viewHeight;
        blockLastRow = -1;
    };

    for (int column = firstColumn; column < endColumn; ++column)
    {
        const int inBlock = (column - firstColumn) % blockColumns;
        if (inBlock == 0 && column > firstColumn)
            writeBlock (column - blockColumns, blockColumns);
        auto* texels = block.data() + (size_t) inBlock * (size_t) viewHeight;

        const double centre = column + 0.5;
        const auto begin = firstBeyond (column, halfQuad, (centre - reach) * indexPerPixel + indexAtZero);
        const auto end = firstBeyond (column, -halfQuad, (centre + reach) * indexPerPixel + indexAtZero);
        if (begin >= end)
            continue;

        // Later points cover earlier ones: from the last point back, each shows only in the rows no
        // later point has. The rows painted so far form one run around the middle in practice, so a
        // point inside it costs nothing; the scan ends once the run reaches the column's extremes.
        const auto all = extremesOf (begin, end);
        const int columnFirst = std::max (0, firstRow[(size_t) (all.high + 128)]);
        const int columnLast = std::min (viewHeight - 1, lastRow[(size_t) (all.low + 128)]);
        if (columnFirst > columnLast)
            continue;

        // Points inside the run's values add nothing: the pyramid skips them a group at a time.
        rows.reset();
        int8_t low = 127, high = -128;
        int32_t next = end;
        for (int visited = 0; visited < maximumColumnScan && ! rows.covers (columnFirst, columnLast); ++visited)
        {
            const auto i = lastExtending (begin, next, low, high, (int) levels.size() - 1);
            if (i < 0)
                break;
            next = i;
            const auto& p = points[(size_t) i];
            const auto pointLow = std::min (p.first, p.second), pointHigh = std::max (p.first, p.second);
            // Larger values lie lower.
            const int from = std::max (0, firstRow[(size_t) (pointHigh + 128)]);
            const int to = std::min (viewHeight - 1, lastRow[(size_t) (pointLow + 128)]);
            if (from <= to && rows.add (from, to, p))
            {
                low = std::min (low, pointLow);
                high = std::max (high, pointHigh);
            }
        }

        // What no point reached between the column's extremes is its envelope, in the colours of the
        // points that made them: a column of very many points beyond the scan, or points alternating
        // between the extremes, still fill it from top to bottom. Written under the points' runs.
        auto& runs = rows.runs;
        if (! rows.covers (columnFirst, columnLast))
        {
            const int middle = (columnFirst + columnLast) / 2;
            runs.push_back ({ middle + 1, columnLast, all.lowColour[0], all.lowColour[1], all.lowColour[2] });
            runs.push_back ({ columnFirst, middle, all.highColour[0], all.highColour[1], all.highColour[2] });
        }

        // Found from the last point back; written from the first, so that later points cover earlier.
        for (auto run = runs.rbegin(); run != runs.rend(); ++run)
        {
            std::fill (texels + run->firstRow, texels + run->lastRow + 1, texelOf (run->red, run->green, run->blue, format));
        }
        blockFirstRow = std::min (blockFirstRow, columnFirst);
        blockLastRow = std::max (blockLastRow, columnLast);
        frame.firstRow = std::min (frame.firstRow, columnFirst);
        frame.lastRow = std::max (frame.lastRow, columnLast);
    }
    if (firstColumn < endColumn)
    {
        const int lastBlock = firstColumn + (endColumn - 1 - firstColumn) / blockColumns * blockColumns;
        writeBlock (lastBlock, endColumn - lastBlock);
    }
    return frame;
}
