// The receiver thread on loopback against a bare receive loop on the same kind of socket. The sender
// sends bursts that fit the socket's receive buffer and waits until each is handled, so nothing is lost
// and the figure is the rate at which datagrams are taken off the socket and handled.
#include "bench/BareReceiver.h"
#include "bench/BenchRatios.h"
#include "feed/SocketThread.h"
#include "tools/wire/DatagramWriter.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

namespace
{
constexpr int burst = 32;

std::vector<uint8_t> liveDatagram()
{
    Deck d;
    d.deck = 1, d.beat = 2, d.bpm = 128.0, d.position = 10.0, d.normalizedPosition = 0.2;
    return encodeDeckDatagram (d);
}

int freePort()
{
    juce::DatagramSocket probe;
    probe.bindToPort (0, "127.0.0.1");
    return probe.getBoundPort();
}

/** Sends bursts to the port and waits for the counter to catch up after each. */
template <typename Counter>
void sendBursts (benchmark::State& state, int port, Counter handled)
{
    juce::DatagramSocket sender;
    const auto datagram = liveDatagram();
    uint64_t sent = handled();
    int64_t lost = 0;

    for (auto _ : state)
    {
        for (int i = 0; i < burst; ++i)
            sender.write ("127.0.0.1", port, datagram.data(), (int) datagram.size());
        sent += burst;

        const auto deadline = juce::Time::getMillisecondCounter() + 1000;
        while (handled() < sent && juce::Time::getMillisecondCounter() < deadline)
            std::this_thread::yield();
        if (handled() < sent)
        {
            lost += (int64_t) (sent - handled());
            sent = handled();
        }
    }
    state.SetItemsProcessed (state.iterations() * burst);
    state.counters["lost"] = (double) lost;
}

void BM_BareReceiveLoop (benchmark::State& state)
{
    BareReceiver receiver;
    sendBursts (state, receiver.getPort(), [&] { return receiver.received(); });
}

void BM_SocketThreadReceive (benchmark::State& state)
{
    Settings settings;
    settings.port = (uint16_t) freePort();
    SocketThread receiver (settings, std::make_shared<DeckTable<Deck>>(), std::make_shared<DeckTable<Meta>>());
    receiver.startThread();
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    sendBursts (state, settings.port, [&] { return receiver.getDatagramCount(); });
    receiver.stopThread (1000);
}

BENCHMARK (BM_BareReceiveLoop)->UseRealTime()->MinTime (1.0);
BENCHMARK (BM_SocketThreadReceive)->UseRealTime()->MinTime (1.0);

const bool registered = []
{
    registerRatio ("receiver thread vs bare receive loop (datagrams/s)", "BM_BareReceiveLoop", "BM_SocketThreadReceive", 0.8);
    return true;
}();
} // namespace
