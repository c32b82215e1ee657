// The main component's timer pass with four loaded, playing decks, against its 14 ms budget.
#include "app/MainComponent.h"
#include "app/SettingsFile.h"
#include "bench/BenchRatios.h"
#include "tests/support/TempHome.h"
#include "tests/support/UdpPeer.h"
#include "tools/wire/DatagramWriter.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_TimerPass (benchmark::State& state)
{
    TempHome home;
    Settings stored;
    stored.port = UdpPeer::freePort();
    saveSettings (stored, std::nullopt);
    MainComponent main;

    // Load every deck over the network, as the deck server would.
    UdpPeer server;
    for (int attempt = 0; attempt < 100 && main.getMinideck (3).beatCounter.getBeat() != 4; ++attempt)
    {
        for (int d = 1; d <= 4; ++d)
        {
            Deck deck;
            deck.deck = d, deck.beat = d, deck.bpm = 126.0, deck.normalizedPosition = 0.25 * d;
            server.sendTo (stored.port, encodeDeckDatagram (deck));
            server.sendTo (stored.port, encodeMetaDatagram ({ d, "Track title number " + std::to_string (d),
                                                              "An artist with a longer name", "Album", "/x.flac" }));
        }
        juce::Thread::sleep (20);
        main.runTimerPass();
    }
    if (main.getMinideck (3).beatCounter.getBeat() != 4)
        state.SkipWithError ("the decks did not load");

    for (auto _ : state)
        main.runTimerPass();
}

BENCHMARK (BM_TimerPass);

const bool registered = []
{
    registerBudget ("timer pass with four decks vs its 14 ms", "BM_TimerPass", 14.0e6, 0.01);
    return true;
}();
} // namespace
