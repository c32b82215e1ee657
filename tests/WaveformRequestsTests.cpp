#include "feed/WaveformCache.h"
#include "feed/WaveformRequests.h"

#include <gtest/gtest.h>

namespace
{
class WaveformRequestsTest : public ::testing::Test
{
protected:
    juce::TemporaryFile temp;
    juce::File folder = temp.getFile().getChildFile ("cache");
    WaveformRequests requests { folder };
    DeckTable<Meta> metas;
    std::vector<std::vector<uint8_t>> sent;

    void TearDown() override { temp.getFile().deleteRecursively(); }

    void load (int deck, const std::string& title)
    {
        Meta m { deck, title, "", "", "" };
        metas.write (deck - 1, m);
    }

    int pass (uint32_t now)
    {
        return requests.requestMissingWaveforms (now, metas, [this] (const uint8_t* d, int n) { sent.emplace_back (d, d + n); });
    }

    /** The times at which requests were made, passing every 100 ms from start to end. */
    std::vector<uint32_t> requestTimes (uint32_t start, uint32_t end)
    {
        std::vector<uint32_t> times;
        for (uint32_t t = start; t != end; t += 100)
            if (pass (t) > 0)
                times.push_back (t);
        return times;
    }
};
} // namespace

TEST_F (WaveformRequestsTest, AsksForMissingDecksInOrderWithTwoBytes)
{
    load (3, "Third");
    load (1, "First");
    load (2, ""); // no title, no request
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile (waveformKey ("Cached")).replaceWithText ("x"));
    load (4, "Cached");

    EXPECT_EQ (pass (5000), 2);
    EXPECT_EQ (sent, (std::vector<std::vector<uint8_t>> { { 3, 1 }, { 3, 3 } }));
}

TEST_F (WaveformRequestsTest, BacksOffWhileMissingAndResetsWhenNothingIsMissing)
{
    load (1, "Missing");
    // First at 1100 (more than 1000 after 0), then after more than 2000, 4000, 8000, 16000 and 30000 ms.
    const auto times = requestTimes (100, 120000);
    const std::vector<uint32_t> expected { 1100, 3200, 7300, 15400, 31500, 61600, 91700 };
    EXPECT_EQ (times, expected);
    EXPECT_EQ (requests.getRequestInterval(), WaveformRequests::maximumIntervalMs);

    // A track loaded on another deck now waits for the long interval too.
    load (2, "Also missing");
    EXPECT_EQ (pass (121700), 0);
    EXPECT_EQ (pass (121800), 2);

    // Both cached: the next pass finds nothing and the interval is back to 1000.
    ASSERT_TRUE (folder.createDirectory());
    for (const auto* title : { "Missing", "Also missing" })
        ASSERT_TRUE (folder.getChildFile (waveformKey (title)).replaceWithText ("x"));
    EXPECT_EQ (pass (151900), 0);
    EXPECT_EQ (requests.getRequestInterval(), WaveformRequests::minimumIntervalMs);
}

TEST_F (WaveformRequestsTest, ClockWrapAroundDoesNoHarm)
{
    load (1, "Missing");
    EXPECT_EQ (pass (0xffffff00u), 1);
    EXPECT_EQ (pass (0x00000010u), 0); // 272 ms later, across the wrap
    EXPECT_EQ (pass (0x00000800u), 1); // more than 2000 ms later
}

TEST (WaveformRequestsWithoutFolder, NothingIsRequested)
{
    WaveformRequests requests { juce::File() };
    DeckTable<Meta> metas;
    Meta m { 1, "Title", "", "", "" };
    metas.write (0, m);
    int sends = 0;
    EXPECT_EQ (requests.requestMissingWaveforms (5000, metas, [&] (const uint8_t*, int) { ++sends; }), 0);
    EXPECT_EQ (sends, 0);
}
