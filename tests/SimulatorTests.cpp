#include "feed/SocketThread.h"
#include "feed/WaveformCache.h"
#include "feed/WireFormat.h"
#include "tests/support/Eventually.h"
#include "tests/support/ReadWaveform.h"
#include "tests/support/TempHome.h"
#include "tests/support/SkipOrFail.h"
#include "tests/support/UdpPeer.h"
#include "tools/simulator/DeckServerSimulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{
SimulatorOptions parse (std::initializer_list<const char*> arguments)
{
    juce::StringArray list;
    for (auto* a : arguments)
        list.add (a);
    const auto parsed = parseSimulatorOptions (list);
    EXPECT_TRUE (parsed.options.has_value()) << parsed.error;
    return parsed.options.value_or (SimulatorOptions());
}
} // namespace

TEST (SimulatorOptions, ReadsEveryOptionAndRejectsBadValues)
{
    const auto defaults = parse ({});
    EXPECT_EQ (defaults.target, "127.0.0.1");
    EXPECT_EQ (defaults.targetPort, 3650);
    EXPECT_EQ (defaults.listenPort, 7000);
    EXPECT_EQ (defaults.rate, 30.0);
    EXPECT_EQ (defaults.decks, 4);
    EXPECT_FALSE (defaults.packedChunks);

    const auto o = parse ({ "--target", "10.1.2.3", "--port", "4000", "--multicast", "--rate", "60", "--decks", "2",
                            "--stopped", "2", "--chunks", "packed", "--chunk-size", "8147", "--pairs", "1",
                            "--drop", "10%", "--duplicate", "0.05", "--reorder", "0.1", "--silent-at", "3", "--seed", "7",
                            "--track-interval", "0", "--quiet" });
    EXPECT_EQ (o.target, "10.1.2.3");
    EXPECT_EQ (o.targetPort, 4000);
    EXPECT_TRUE (o.multicast);
    EXPECT_EQ (o.rate, 60.0);
    EXPECT_EQ (o.decks, 2);
    EXPECT_TRUE (o.isStopped (2));
    EXPECT_FALSE (o.isStopped (1));
    EXPECT_TRUE (o.packedChunks);
    EXPECT_EQ (o.chunkSize, 8000) << "packed chunks leave room for the map around the data";
    EXPECT_EQ (o.pairsPerPoint, 1);
    EXPECT_DOUBLE_EQ (o.dropShare, 0.1);
    EXPECT_DOUBLE_EQ (o.duplicateShare, 0.05);
    EXPECT_DOUBLE_EQ (o.reorderShare, 0.1);
    EXPECT_EQ (o.silentAtSeconds, 3.0);
    EXPECT_EQ (o.silentForSeconds, 5.0);
    EXPECT_EQ (o.seed, 7u);
    EXPECT_EQ (o.trackIntervalSeconds, 0.0);
    EXPECT_TRUE (o.quiet);

    const std::vector<std::vector<const char*>> bad = {
        { "--port", "70000" }, { "--port", "abc" }, { "--port" }, { "--rate", "0" }, { "--decks", "5" },
        { "--decks", "2.5" }, { "--stopped", "1,x" }, { "--chunks", "zip" }, { "--drop", "1.5" }, { "--drop", "150%" },
        { "--target", "example.com" }, { "--target", "1.2.3.256" }, { "--pairs", "3" }, { "--frobnicate", "1" }, { "stray" },
    };
    for (const auto& arguments : bad)
    {
        juce::StringArray list;
        for (auto* a : arguments)
            list.add (a);
        const auto parsed = parseSimulatorOptions (list);
        EXPECT_FALSE (parsed.options.has_value()) << list.joinIntoString (" ");
        EXPECT_TRUE (parsed.error.isNotEmpty());
    }
    EXPECT_TRUE (parseSimulatorOptions ({ "--help" }).helpRequested);
}

TEST (SimulatorProgram, HelpAndBadOptionsExitAsAUserExpects)
{
    juce::ChildProcess help;
    ASSERT_TRUE (help.start (juce::StringArray { KESTRIN_SIMULATOR_PATH, "--help" }));
    const auto text = help.readAllProcessOutput();
    // The output can end before the process has: only a finished process has an exit code.
    ASSERT_TRUE (help.waitForProcessToFinish (5000));
    EXPECT_EQ (help.getExitCode(), 0u);
    EXPECT_TRUE (text.contains ("--chunks raw|packed"));

    juce::ChildProcess bad;
    ASSERT_TRUE (bad.start (juce::StringArray { KESTRIN_SIMULATOR_PATH, "--rate", "fast" }));
    EXPECT_TRUE (bad.readAllProcessOutput().contains ("--rate"));
    ASSERT_TRUE (bad.waitForProcessToFinish (5000));
    EXPECT_EQ (bad.getExitCode(), 2u);
}

TEST (SyntheticTracks, WaveformsAreDeterministicReadableAndColoured)
{
    const auto& tracks = syntheticTracks();
    ASSERT_GE (tracks.size(), 4u);
    bool nonAscii = false;
    for (const auto& t : tracks)
        for (const char c : t.title)
            nonAscii = nonAscii || (uint8_t) c >= 0x80;
    EXPECT_TRUE (nonAscii);

    const auto& track = tracks[1];
    const auto file = synthesiseWaveformFile (track, 2, 150.0);
    EXPECT_EQ (file, synthesiseWaveformFile (track, 2, 150.0));
    EXPECT_NE (file, synthesiseWaveformFile (tracks[0], 2, 150.0));

    juce::MemoryInputStream in (file.data(), file.size(), false);
    WaveformVertices w;
    ASSERT_TRUE (readWaveform (in, w, 0.9f));
    EXPECT_EQ (w.pointCount, (int32_t) std::lround (track.lengthSeconds * 150.0));

    // Colours vary (blue lows, warm highs), and none is the reader's default green.
    float minRed = 1, maxRed = 0;
    for (int i = 0; i < w.pointCount; ++i)
    {
        const float red = w.vertices[(size_t) i * WaveformVertices::floatsPerPoint + 2];
        minRed = std::min (minRed, red);
        maxRed = std::max (maxRed, red);
    }
    EXPECT_LT (minRed, 0.3f);
    EXPECT_GT (maxRed, 0.6f);
}

namespace
{
struct EndToEndCase
{
    const char* name;
    bool packed;
    double faultShare;
};

class SimulatorEndToEndTest : public ::testing::TestWithParam<EndToEndCase>
{
};
} // namespace

// The simulator and the receiver over real UDP on 127.0.0.1: the four decks become current, a track
// change arrives, and the requested waveforms are stored, also through loss, duplication and reordering.
TEST_P (SimulatorEndToEndTest, DecksAndWaveformsReachTheReceiver)
{
    TempHome home;
    SimulatorOptions options;
    options.listenAddress = "127.0.0.1";
    options.targetPort = UdpPeer::freePort();
    options.packedChunks = GetParam().packed;
    options.chunkSize = GetParam().packed ? 4000 : (int) WireFormat::maximumRawChunkData;
    options.pointsPerSecond = 10; // a few chunks per waveform keeps retries through loss short
    // With faults the first tracks stay on their decks, so that the retries (after about 1, 3, 7, 15 and
    // 31 s) can finish their waveforms; the track change is checked where nothing is lost.
    const bool faults = GetParam().faultShare > 0.0;
    options.trackIntervalSeconds = faults ? 0.0 : 2.0;
    options.dropShare = options.duplicateShare = options.reorderShare = GetParam().faultShare;

    DeckServerSimulator simulator (options);
    juce::String error;
    if (! simulator.open (error))
        KESTRIN_SKIP_OR_FAIL (error);

    std::array<SyntheticTrack, 4> first;
    for (int d = 1; d <= 4; ++d)
        first[(size_t) d - 1] = simulator.trackOn (d);

    Settings settings;
    settings.port = (uint16_t) options.targetPort;
    auto decks = std::make_shared<DeckTable<Deck>>();
    auto metas = std::make_shared<DeckTable<Meta>>();
    SocketThread receiver (settings, decks, metas);
    receiver.startThread();
    simulator.startThread();

    auto allDecksCurrent = [&]
    {
        for (int d = 1; d <= 4; ++d)
        {
            const auto deck = decks->read (d - 1);
            if (deck.deck != d || deck.beat < 1 || deck.beat > 4 || metas->read (d - 1).title.empty())
                return false;
        }
        return true;
    };
    // Through losses a deck's track may miss its first two sendings; it is sent again every 5 s.
    EXPECT_TRUE (eventually (allDecksCurrent, faults ? 12000 : 5000));

    auto cached = [] (const SyntheticTrack& t) { return waveformCachePath (waveformKey (t.title)).existsAsFile(); };
    EXPECT_TRUE (eventually ([&] { return std::all_of (first.begin(), first.end(), cached); }, 40000));
    for (const auto& track : first)
    {
        juce::MemoryBlock stored;
        waveformCachePath (waveformKey (track.title)).loadFileAsData (stored);
        const auto expected = synthesiseWaveformFile (track, options.pairsPerPoint, options.pointsPerSecond);
        EXPECT_EQ (stored, juce::MemoryBlock (expected.data(), expected.size())) << track.title;
    }

    // A new track on deck 1 reaches the table.
    if (! faults)
    {
        EXPECT_TRUE (eventually ([&] { return metas->read (0).title != first[0].title && metas->read (0).title == simulator.trackOn (1).title; }, 8000));
    }
    EXPECT_GE (simulator.getCounters().requestsServed, 4);

    simulator.stopThread (2000);
    receiver.stopThread (2000);
}

INSTANTIATE_TEST_SUITE_P (Forms, SimulatorEndToEndTest,
                          ::testing::Values (EndToEndCase { "Raw", false, 0.0 }, EndToEndCase { "Packed", true, 0.0 },
                                             EndToEndCase { "RawWithFaults", false, 0.1 },
                                             EndToEndCase { "PackedWithFaults", true, 0.1 }),
                          [] (const auto& form) { return std::string (form.param.name); });
