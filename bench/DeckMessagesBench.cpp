// Decoding and applying typical deck datagrams, against parsing the same payload with the bare library.
#include "bench/BenchRatios.h"
#include "feed/DeckMessages.h"
#include "tools/wire/DatagramWriter.h"

#include <benchmark/benchmark.h>
#include <msgpack.hpp>

namespace
{
std::vector<uint8_t> livePayload()
{
    Deck d;
    d.pitch = 0.02, d.position = 83.25, d.position2 = 83.2, d.normalizedPosition = 0.3861, d.bpm = 126.0;
    d.length = 215.6, d.eqLow = 0.5f, d.eqMid = 0.45f, d.eqHigh = 0.6f, d.deck = 2, d.beat = 3;
    const auto datagram = encodeDeckDatagram (d);
    return { datagram.begin() + 1, datagram.end() };
}

std::vector<uint8_t> trackPayload()
{
    const auto datagram = encodeMetaDatagram ({ 3, "Midnight Drive (Extended Mix)", "Some Artist feat. Another",
                                                "Late Hours Vol. 2", "D:\\Music\\Late Hours\\07 Midnight Drive.flac" });
    return { datagram.begin() + 1, datagram.end() };
}

void bareUnpack (benchmark::State& state, const std::vector<uint8_t>& payload)
{
    for (auto _ : state)
    {
        auto handle = msgpack::unpack (reinterpret_cast<const char*> (payload.data()), payload.size());
        benchmark::DoNotOptimize (handle.get().type);
    }
}

void BM_BareUnpackLiveValues (benchmark::State& state) { bareUnpack (state, livePayload()); }
void BM_BareUnpackTrack (benchmark::State& state) { bareUnpack (state, trackPayload()); }

void BM_HandleLiveValues (benchmark::State& state)
{
    const auto payload = livePayload();
    DeckTable<Deck> table;
    for (auto _ : state)
        benchmark::DoNotOptimize (handleDeckMessage (payload.data(), payload.size(), table));
}

void BM_HandleTrack (benchmark::State& state)
{
    const auto payload = trackPayload();
    DeckTable<Meta> table;
    Meta scratch;
    for (auto _ : state)
        benchmark::DoNotOptimize (handleMetaMessage (payload.data(), payload.size(), table, scratch));
}

BENCHMARK (BM_BareUnpackLiveValues);
BENCHMARK (BM_HandleLiveValues);
BENCHMARK (BM_BareUnpackTrack);
BENCHMARK (BM_HandleTrack);

const bool registered = []
{
    registerRatio ("type-1 decode+apply vs bare unpack", "BM_BareUnpackLiveValues", "BM_HandleLiveValues", 0.8);
    registerRatio ("type-2 decode+apply vs bare unpack", "BM_BareUnpackTrack", "BM_HandleTrack", 0.8);
    return true;
}();
} // namespace
