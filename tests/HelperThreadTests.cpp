#include "feed/HelperThread.h"
#include "feed/WaveformCache.h"
#include "tests/support/CachedWaveform.h"
#include "tools/wire/WaveformFileWriter.h"

#include <gtest/gtest.h>

TEST (HelperThread, RunsBothJobsAndReturnsWhenBothHaveFinished)
{
    HelperThread helper;
    int here = 0, there = 0; // plain ints: the return must publish the helper's writes
    for (int i = 0; i < 2000; ++i)
        helper.runAlongside ([&] { ++here; }, [&] { ++there; });
    EXPECT_EQ (here, 2000);
    EXPECT_EQ (there, 2000);
}

// Halves built on two threads make exactly the picture one thread makes, whatever the width and layout.
TEST (HelperThread, SplitEnvelopesAreThoseOfOneThread)
{
    const auto bytes = encodeWaveformFile (sawtoothWaveformContent (1000000));
    juce::MemoryInputStream in (bytes.data(), bytes.size(), false);
    const auto data = readWaveformData (in, 0.9f);
    ASSERT_NE (data, nullptr);

    HelperThread helper;
    std::vector<float> vertices;
    for (const int width : { 511, 512, 1000, 1920 })
        for (const bool window : { false, true })
        {
            SCOPED_TRACE (testing::Message() << width << (window ? " for a window" : ""));
            const WaveformData::TexelFormat format { window, window, window };
            std::vector<uint32_t> alone, split;
            const auto one = data->buildFrame (2.0 * 0.37 - 1.0, 50.0, width, 240, 1.0f, true, vertices, alone, format, nullptr);
            const auto two = data->buildFrame (2.0 * 0.37 - 1.0, 50.0, width, 240, 1.0f, true, vertices, split, format, &helper);
            ASSERT_TRUE (one.envelope && two.envelope);
            EXPECT_EQ (two.firstRow, one.firstRow);
            EXPECT_EQ (two.lastRow, one.lastRow);
            ASSERT_EQ (split, alone);
        }
}
