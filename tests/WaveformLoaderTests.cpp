#include "feed/WaveformCache.h"
#include "feed/WaveformLoader.h"
#include "tests/support/TempHome.h"
#include "tests/support/CachedWaveform.h"
#include "tools/wire/WaveformFileWriter.h"

#include <gtest/gtest.h>

#include <random>

namespace
{

void writeCacheFile (const juce::String& name, const WaveformFileContent& content)
{
    const auto bytes = encodeWaveformFile (content);
    const auto file = waveformCachePath (name);
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
}
} // namespace

TEST (WaveformLoader, LargeFilesAreReadInTheBackgroundAndSharedBetweenUsers)
{
    TempHome home;
    auto loader = std::make_shared<WaveformLoader>();

    EXPECT_EQ (loader->load ("missing", true), nullptr);

    writeCacheFile ("small", randomWaveformContent (1000, 2, 1));
    const auto small = loader->load ("small", true);
    ASSERT_NE (small, nullptr);
    EXPECT_TRUE (small->finished.load()) << "a small file is read at once";
    ASSERT_NE (small->result, nullptr);

    writeCacheFile ("large", randomWaveformContent (600000, 2, 2));
    const auto first = loader->load ("large", true);
    const auto second = loader->load ("large", true);
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first, second) << "one read for both users";
    for (int i = 0; i < 500 && ! first->finished.load(); ++i)
        juce::Thread::sleep (10);
    ASSERT_TRUE (first->finished.load());
    ASSERT_NE (first->result, nullptr);
    EXPECT_EQ (first->result->getPointCount(), 600000);

    // A user arriving later gets the same waveform at once; forcing reads the file again.
    const auto later = loader->load ("large", true);
    EXPECT_TRUE (later->finished.load());
    EXPECT_EQ (later->result, first->result);
    const int reads = loader->getReads();
    const auto forced = loader->load ("large", false);
    ASSERT_NE (forced, nullptr);
    for (int i = 0; i < 500 && ! forced->finished.load(); ++i)
        juce::Thread::sleep (10);
    ASSERT_TRUE (forced->finished.load());
    ASSERT_NE (forced->result, nullptr);
    EXPECT_NE (forced->result, first->result);
    EXPECT_EQ (forced->result->getPointCount(), 600000);
    EXPECT_EQ (loader->getReads(), reads + 1);

    // A malformed large file fails without a result.
    juce::MemoryBlock junk (3 << 20);
    waveformCachePath ("junk").replaceWithData (junk.getData(), junk.getSize());
    const auto bad = loader->load ("junk", true);
    for (int i = 0; i < 500 && ! bad->finished.load(); ++i)
        juce::Thread::sleep (10);
    EXPECT_TRUE (bad->finished.load());
    EXPECT_EQ (bad->result, nullptr);
}
