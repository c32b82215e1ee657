// Console monitor: runs the receiver with the settings from the settings file and prints each deck
// whenever its values change, or once a second the feed's status line (--status) or its counters as
// JSON lines (--json). A diagnostic for checking a network set-up without the window.
#include "app/SettingsFile.h"
#include "platform/StrictUtf8.h"
#include "feed/FeedStatus.h"
#include "feed/SocketThread.h"
#include "feed/WireFormat.h"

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
constexpr int reportIntervalMs = 1000;

void printDeck (int index, const Deck& d, const Meta& m)
{
    // Text from the network never reaches the terminal's control sequences.
    const auto artist = withControlCharactersReplaced (m.artist), title = withControlCharactersReplaced (m.title),
               album = withControlCharactersReplaced (m.album);
    std::printf ("deck %d  beat %d  bpm %7.2f  pos %6.3f  | %s - %s [%s]\n", index + 1, d.beat, d.bpm,
                 d.normalizedPosition, artist.c_str(), title.c_str(), album.c_str());
    std::fflush (stdout);
}
} // namespace

int main (int argc, char** argv)
{
    bool printStatus = false, printJson = false;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String option (argv[i]);
        if (option == "--status")
            printStatus = true;
        else if (option == "--json")
            printJson = true;
        else
        {
            std::printf ("usage: %s [--status] [--json]\n"
                         "Listens with the viewer's settings (%s) and prints the four decks as they change.\n"
                         "  --status  print the feed's status line once a second instead\n"
                         "  --json    print the receiver's counters once a second as one JSON object a line\n"
                         "Stop with Ctrl-C.\n",
                         argv[0], settingsFile().getFullPathName().toRawUTF8());
            return option == "--help" ? 0 : 2;
        }
    }

    std::signal (SIGINT, requestQuit);
    std::signal (SIGTERM, requestQuit);

    Settings settings;
    loadSettings (settings);
    const bool printDecks = ! printStatus && ! printJson;
    if (printDecks)
        std::printf ("listening on %s:%d%s%s\n", settings.ipAddress.isEmpty() ? "*" : settings.ipAddress.toRawUTF8(),
                     (int) settings.port, settings.listenMulticast ? " and " : "",
                     settings.listenMulticast ? WireFormat::multicastGroup : "");

    auto decks = std::make_shared<DeckTable<Deck>>();
    auto metas = std::make_shared<DeckTable<Meta>>();
    SocketThread receiver (settings, decks, metas);
    receiver.startThread();

    std::array<Deck, 4> shownDecks {};
    std::array<Meta, 4> shownMetas {};
    Deck deck;
    Meta meta;
    FeedStatus status;
    auto nextReport = juce::Time::getMillisecondCounter() + (uint32_t) reportIntervalMs;

    while (! quitRequested)
    {
        if (const auto now = juce::Time::getMillisecondCounter(); ! printDecks && (int32_t) (now - nextReport) >= 0)
        {
            nextReport += reportIntervalMs;
            const auto snapshot = receiver.getStatusSnapshot();
            const auto line = status.update (snapshot, now, listInterfaceAddresses());
            if (printStatus)
                std::printf ("%s\n", line.text.toRawUTF8());
            if (printJson)
            {
                auto json = FeedStatus::toJson (snapshot, now);
                json.getDynamicObject()->setProperty ("status", line.text);
                json.getDynamicObject()->setProperty ("datagramsPerSecond", status.getDatagramsPerSecond());
                std::printf ("%s\n", juce::JSON::toString (json, true).toRawUTF8());
            }
            std::fflush (stdout);
        }

        for (int i = 0; printDecks && i < 4; ++i)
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
