#include "feed/WaveformCache.h"
#include "tests/support/CachedWaveform.h"
#include "tests/support/ReadWaveform.h"
#include "tools/wire/WaveformFileWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>

namespace
{
constexpr float scale = 0.9f;

std::shared_ptr<const WaveformData> readData (const std::vector<uint8_t>& bytes)
{
    juce::MemoryInputStream in (bytes.data(), bytes.size(), false);
    return readWaveformData (in, scale);
}

} // namespace

TEST (WaveformData, PointsAndLineVerticesAreThoseOfTheVertexReader)
{
    // Both pair counts of the reader's fast paths and another; a short colour block leaves green.
    for (const int pairs : { 1, 2, 3 })
    {
        SCOPED_TRACE (pairs);
        auto content = randomWaveformContent (500, pairs, (unsigned) pairs);
        content.colours.resize (300 * 3);
        const auto bytes = encodeWaveformFile (content);

        WaveformVertices vertices;
        juce::MemoryInputStream in (bytes.data(), bytes.size(), false);
        ASSERT_TRUE (readWaveform (in, vertices, scale));
        const auto data = readData (bytes);
        ASSERT_NE (data, nullptr);
        ASSERT_EQ (data->getPointCount(), 500);

        // A zoom at which every point is drawn as a line: the frame's vertices are the reader's.
        std::vector<float> frame;
        std::vector<uint32_t> texels;
        const auto built = data->buildFrame (0.0, 1.0, 2000, 100, 1.0f, true, frame, texels);
        ASSERT_FALSE (built.envelope);
        ASSERT_EQ (built.vertexCount, 1000);
        for (size_t i = 0; i < (size_t) built.vertexCount * WaveformData::floatsPerVertex; ++i)
            ASSERT_EQ (frame[i], vertices.vertices[i]) << "float " << i;
    }
}

TEST (WaveformData, ExtremesThroughThePyramidMatchEveryPoint)
{
    const auto data = readData (encodeWaveformFile (randomWaveformContent (5000, 1, 7)));
    ASSERT_NE (data, nullptr);

    std::mt19937 random (3);
    for (int trial = 0; trial < 300; ++trial)
    {
        const int begin = (int) (random() % 5000);
        const int end = begin + (int) (random() % (5001 - (unsigned) begin));
        WaveformData::Extremes expected;
        for (int i = begin; i < end; ++i)
        {
            const auto& p = data->getPoint (i);
            for (const int8_t v : { p.first, p.second })
            {
                if (v <= expected.low)
                    expected.low = v, expected.lowColour[0] = p.red, expected.lowColour[1] = p.green, expected.lowColour[2] = p.blue;
                if (v >= expected.high)
                    expected.high = v, expected.highColour[0] = p.red, expected.highColour[1] = p.green, expected.highColour[2] = p.blue;
            }
        }
        const auto e = data->extremesOf (begin, end);
        SCOPED_TRACE (juce::String (begin) + ".." + juce::String (end));
        ASSERT_EQ (e.isEmpty(), begin == end);
        if (begin == end)
            continue;
        EXPECT_EQ (e.low, expected.low);
        EXPECT_EQ (e.high, expected.high);
        EXPECT_EQ (std::memcmp (e.lowColour, expected.lowColour, 3), 0) << "the colour of the last point at the extreme";
        EXPECT_EQ (std::memcmp (e.highColour, expected.highColour, 3), 0);
    }
}

TEST (WaveformData, DenseFramesAreEnvelopesWhoseColumnsSpanTheirExtremes)
{
    // Points alternate between the two extremes as single dots: every column must still be filled
    // from one to the other.
    WaveformFileContent c;
    c.points = 1000000;
    for (int i = 0; i < c.points; ++i)
    {
        const int8_t v = i % 2 == 0 ? (int8_t) -120 : (int8_t) 110;
        c.values.push_back (v), c.values.push_back (v);
    }
    c.withColourBlock = true;
    for (int i = 0; i < c.points; ++i)
        c.colours.push_back ((uint8_t) (i % 2 == 0 ? 200 : 10)), c.colours.push_back (50), c.colours.push_back (90);
    const auto data = readData (encodeWaveformFile (c));
    ASSERT_NE (data, nullptr);

    constexpr int width = 800, height = 200;
    std::vector<float> vertices;
    std::vector<uint32_t> texels;
    const auto built = data->buildFrame (2.0 * 0.37 - 1.0, 50.0, width, height, 1.0f, true, vertices, texels);
    ASSERT_TRUE (built.envelope);
    ASSERT_GE (texels.size(), (size_t) width * height);
    const auto rowOf = [] (int value) { return (-(value / 127.0) * scale + 1.0) * height / 2.0; };
    ASSERT_LE (built.firstRow, (int) std::ceil (rowOf (110)));
    ASSERT_GE (built.lastRow, (int) std::floor (rowOf (-120)));
    // RGBA bytes, rows from the bottom.
    const auto byteOf = [&] (int x, int row, int index)
    {
        uint8_t bytes[4];
        std::memcpy (bytes, &texels[(size_t) row * width + (size_t) x], 4);
        return bytes[index];
    };
    const auto alpha = [&] (int x, int row) { return byteOf (x, row, 3); };
    const auto red = [&] (int x, int row) { return byteOf (x, row, 0); };
    for (int x = 0; x < width; ++x)
    {
        for (int row = (int) std::ceil (rowOf (110)); row <= (int) std::floor (rowOf (-120)); ++row)
            ASSERT_EQ (alpha (x, row), 255) << "column " << x << " row " << row;
        ASSERT_EQ (alpha (x, (int) rowOf (-120) + 3), 0) << "nothing beyond the extremes";
        ASSERT_EQ (alpha (x, (int) rowOf (110) - 3), 0);
        EXPECT_EQ (red (x, (int) rowOf (-120)), 200) << "the top in the colour of the point that made it";
        EXPECT_EQ (red (x, (int) rowOf (110)), 10);
    }

    // Built for a window's frame buffer: the same picture as it stores it, bytes blue, green, red, alpha,
    // colours sRGB-encoded (200, 50, 90 as 229, 122, 160; 10 as 56), rows from the top.
    std::vector<uint32_t> windowTexels;
    const auto forWindow = data->buildFrame (2.0 * 0.37 - 1.0, 50.0, width, height, 1.0f, true, vertices, windowTexels,
                                             { true, true, true }, nullptr);
    EXPECT_EQ (forWindow.firstRow, built.firstRow);
    EXPECT_EQ (forWindow.lastRow, built.lastRow);
    const auto windowTexel = [&] (int x, int row)
    {
        std::array<uint8_t, 4> bytes;
        std::memcpy (bytes.data(), &windowTexels[(size_t) (height - 1 - row) * width + (size_t) x], 4);
        return bytes;
    };
    const auto expected = [] (uint8_t encodedRed) { return std::array<uint8_t, 4> { 160, 122, encodedRed, 255 }; };
    for (int x = 0; x < width; x += 7)
    {
        EXPECT_EQ (windowTexel (x, (int) rowOf (-120)), expected (229)) << "column " << x;
        EXPECT_EQ (windowTexel (x, (int) rowOf (110)), expected (56)) << "column " << x;
        EXPECT_EQ (windowTexel (x, (int) rowOf (110) - 3), (std::array<uint8_t, 4> {})) << "column " << x;
    }

    // The buffers grow to the largest frame and are reused: a frame costs no allocation after the first.
    const auto someFrames = [&]
    {
        data->buildFrame (2.0 * 0.6 - 1.0, 12.5, width, height, 1.0f, true, vertices, texels);
        data->buildFrame (2.0 * 0.37 - 1.0, 50.0, width, height, 1.0f, true, vertices, texels);
        data->buildFrame (0.0, 400.0, width, height, 8.0f, true, vertices, texels);
    };
    someFrames();
    const auto* storage = texels.data();
    someFrames();
    EXPECT_EQ (texels.data(), storage);

    // Off, the same frame draws every visible point as lines.
    EXPECT_FALSE (data->buildFrame (2.0 * 0.37 - 1.0, 50.0, width, height, 1.0f, false, vertices, texels).envelope);
}

TEST (WaveformData, PointCountIsBoundedAndTheMaximumStaysCompact)
{
    WaveformFileContent c;
    c.points = maximumWaveformPoints;
    c.values.assign ((size_t) c.points * 2, 5);
    auto bytes = encodeWaveformFile (c);

    const auto data = readData (bytes);
    ASSERT_NE (data, nullptr) << "the longest real tracks load";
    EXPECT_LT (data->getMemoryBytes(), (size_t) 12 * (size_t) maximumWaveformPoints) << "a few bytes per point";

    // One more point (with its pair present) is refused by both readers.
    constexpr int pointCountOffset = 20;
    const int32_t tooMany = maximumWaveformPoints + 1;
    std::memcpy (bytes.data() + pointCountOffset, &tooMany, sizeof (tooMany));
    bytes.insert (bytes.begin() + 24, { 1, 1 });
    EXPECT_EQ (readData (bytes), nullptr);
    WaveformVertices vertices;
    juce::MemoryInputStream in (bytes.data(), bytes.size(), false);
    EXPECT_FALSE (readWaveform (in, vertices, scale));
}
