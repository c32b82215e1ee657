// Console monitor: runs the receiver with the settings from the settings file and prints each deck
// whenever its values change. A diagnostic for checking a network set-up without the window.
#include "app/SettingsFile.h"
#include "feed/SocketThread.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

namespace
{
std::atomic<bool> quitRequested { false };

void requestQuit (int)
{
    quitRequested = true;
}

constexpr int pollIntervalMs = 100;

void printDeck (int index, const Deck& d, const Meta& m)
{
    std::printf ("deck %d  beat %d  bpm %7.2f  pos %6.3f  | %s - %s [%s]\n", index + 1, d.beat, d.bpm,
                 d.normalizedPosition, m.artist.c_str(), m.title.c_str(), m.album.c_str());
    std::fflush (stdout);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc > 1)
    {
        std::printf ("usage: %s\n"
                     "Listens with the viewer's settings (%s) and prints the four decks as they change.\n"
                     "Stop with Ctrl-C.\n",
                     argv[0], settingsFile().getFullPathName().toRawUTF8());
        return juce::String (argv[1]) == "--help" ? 0 : 2;
    }

    std::signal (SIGINT, requestQuit);
    std::signal (SIGTERM, requestQuit);

    Settings settings;
    loadSettings (settings);
    std::printf ("listening on %s:%d%s\n", settings.ipAddress.isEmpty() ? "*" : settings.ipAddress.toRawUTF8(),
                 (int) settings.port, settings.listenMulticast ? " and 239.0.0.1" : "");

    auto decks = std::make_shared<DeckTable<Deck>>();
    auto metas = std::make_shared<DeckTable<Meta>>();
    SocketThread receiver (settings, decks, metas);
    receiver.startThread();

    std::array<Deck, 4> shownDecks {};
    std::array<Meta, 4> shownMetas {};
    Deck deck;
    Meta meta;

    while (! quitRequested)
    {
        for (int i = 0; i < 4; ++i)
        {
            decks->read (i, deck);
            metas->read (i, meta);
            // Position changes all the time; print on beat, tempo and track changes.
            if (deck.beat != shownDecks[(size_t) i].beat || deck.bpm != shownDecks[(size_t) i].bpm
                || ! (meta == shownMetas[(size_t) i]))
            {
                printDeck (i, deck, meta);
                shownDecks[(size_t) i] = deck;
                shownMetas[(size_t) i] = meta;
            }
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (pollIntervalMs));
    }

    receiver.signalThreadShouldExit();
    receiver.waitForThreadToExit (1000);
    return 0;
}
