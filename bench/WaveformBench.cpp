// Reading a realistic cache file against reading its bytes alone, and reassembling a 16 MiB waveform
// from raw chunks over loopback against a bare receive loop taking the same datagrams.
#include "bench/BareReceiver.h"
#include "bench/BenchRatios.h"
#include "feed/SocketThread.h"
#include "feed/WaveformCache.h"
#include "feed/WireFormat.h"
#include "tests/support/CachedWaveform.h"
#include "tests/support/TempHome.h"
#include "tools/wire/DatagramWriter.h"
#include "tools/wire/WaveformFileWriter.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

namespace
{
constexpr int32_t realisticPoints = 100000;
constexpr size_t reassemblySize = 16u << 20;
constexpr int burst = 16; // 16 datagrams of 8 KiB fit the default socket receive buffer

std::vector<uint8_t> realisticFile()
{
    WaveformFileContent content;
    content.pairsPerPoint = 2;
    content.points = realisticPoints;
    content.values.resize ((size_t) realisticPoints * 4);
    for (size_t i = 0; i < content.values.size(); ++i)
        content.values[i] = (int8_t) ((i * 37) % 255 - 127);
    content.withColourBlock = true;
    content.colours.resize ((size_t) realisticPoints * 3);
    for (size_t i = 0; i < content.colours.size(); ++i)
        content.colours[i] = (uint8_t) (i * 13);
    return encodeWaveformFile (content);
}

/** A temporary HOME holding the realistic file under a known name. */
struct ReaderFixture
{
    TempHome home;
    juce::String name { "bench-waveform" };
    juce::File file = waveformCachePath (name);

    ReaderFixture()
    {
        const auto bytes = realisticFile();
        file.getParentDirectory().createDirectory();
        file.replaceWithData (bytes.data(), bytes.size());
    }
};

/** The CPU side of a dense compositor strip: the envelope of a 1 000 000-point waveform, 1920 by 240. */
void BM_EnvelopeStrip (benchmark::State& state)
{
    const auto bytes = encodeWaveformFile (sawtoothWaveformContent (1000000));
    juce::MemoryInputStream in (bytes.data(), bytes.size(), false);
    const auto data = readWaveformData (in, 0.9f);
    std::vector<float> vertices;
    std::vector<uint32_t> texels;
    for (auto _ : state)
        benchmark::DoNotOptimize (data->buildFrame (2.0 * 0.37 - 1.0, 50.0, 1920, 240, 1.0f, true, vertices, texels));
}

void BM_ReadBytesOnly (benchmark::State& state)
{
    ReaderFixture fixture;
    for (auto _ : state)
    {
        juce::MemoryBlock bytes;
        fixture.file.loadFileAsData (bytes);
        benchmark::DoNotOptimize (bytes.getData());
    }
    state.SetBytesProcessed (state.iterations() * fixture.file.getSize());
}

void BM_ReadWaveformDataFile (benchmark::State& state)
{
    ReaderFixture fixture;
    std::shared_ptr<const WaveformData> data;
    for (auto _ : state)
        benchmark::DoNotOptimize (data = readWaveformDataFile (fixture.name, 0.9f));
    if (data == nullptr || data->getPointCount() != realisticPoints)
        state.SkipWithError ("the file did not read");
    state.SetBytesProcessed (state.iterations() * fixture.file.getSize());
}

/** Sends every datagram in bursts, waiting after each burst until the receiver has taken it. */
template <typename Counter>
int64_t sendPaced (const std::vector<std::vector<uint8_t>>& datagrams, int port, Counter handled)
{
    juce::DatagramSocket sender;
    int64_t lost = 0;
    for (size_t start = 0; start < datagrams.size(); start += burst)
    {
        const auto target = handled() + (uint64_t) std::min<size_t> (burst, datagrams.size() - start);
        for (size_t i = start; i < datagrams.size() && i < start + burst; ++i)
            sender.write ("127.0.0.1", port, datagrams[i].data(), (int) datagrams[i].size());

        const auto deadline = juce::Time::getMillisecondCounter() + 1000;
        while (handled() < target && juce::Time::getMillisecondCounter() < deadline)
            std::this_thread::yield();
        lost += (int64_t) (target - std::min (target, handled()));
    }
    return lost;
}

std::vector<uint8_t> reassemblyFile()
{
    std::vector<uint8_t> file (reassemblySize);
    for (size_t i = 0; i < file.size(); ++i)
        file[i] = (uint8_t) (i * 31 + (i >> 11));
    return file;
}

void BM_BareReceiveChunks (benchmark::State& state)
{
    const auto chunks = encodeRawChunks ("bench", reassemblyFile(), WireFormat::maximumRawChunkData);
    BareReceiver receiver;

    int64_t lost = 0;
    for (auto _ : state)
        lost += sendPaced (chunks, receiver.getPort(), [&] { return receiver.received(); });

    state.SetBytesProcessed (state.iterations() * (int64_t) reassemblySize);
    state.counters["lost"] = (double) lost;
}

void BM_SocketThreadReassembly (benchmark::State& state)
{
    TempHome home; // the cache files land in a temporary folder
    const auto file = reassemblyFile();

    Settings settings;
    juce::DatagramSocket probe;
    probe.bindToPort (0, "127.0.0.1");
    settings.port = (uint16_t) probe.getBoundPort();
    probe.shutdown();

    std::atomic<int> stored { 0 };
    SocketThread receiver (settings, std::make_shared<DeckTable<Deck>>(), std::make_shared<DeckTable<Meta>>());
    receiver.onWaveformStored = [&] { ++stored; };
    receiver.startThread();
    std::this_thread::sleep_for (std::chrono::milliseconds (50));

    int64_t lost = 0;
    int transfers = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        const auto chunks = encodeRawChunks ("bench" + std::to_string (transfers++), file,
                                             WireFormat::maximumRawChunkData);
        state.ResumeTiming();

        lost += sendPaced (chunks, settings.port, [&] { return receiver.getDatagramCount(); });
        while (stored.load() < transfers && lost == 0)
            std::this_thread::yield();
    }

    receiver.stopThread (1000);
    state.SetBytesProcessed (state.iterations() * (int64_t) reassemblySize);
    state.counters["lost"] = (double) lost;
    if (stored.load() != transfers)
        state.SkipWithError ("not every waveform was stored");
}

BENCHMARK (BM_EnvelopeStrip)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ReadBytesOnly);
BENCHMARK (BM_ReadWaveformDataFile);
BENCHMARK (BM_BareReceiveChunks)->UseRealTime()->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_SocketThreadReassembly)->UseRealTime()->Unit (benchmark::kMillisecond)->Iterations (5);

const bool registered = []
{
    registerRatio ("readWaveformDataFile vs reading the bytes (100 000 points)", "BM_ReadBytesOnly",
                   "BM_ReadWaveformDataFile", 0.5);
    // Reassembly also writes the 16 MiB file, which the bare loop does not: about half its speed is expected,
    // and a quarter leaves room for a busy machine while still catching work that grows with every chunk.
    registerRatio ("16 MiB raw reassembly vs bare receive loop", "BM_BareReceiveChunks", "BM_SocketThreadReassembly",
                   0.25);
    return true;
}();
} // namespace
