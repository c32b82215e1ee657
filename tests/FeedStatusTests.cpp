// The feed's status line and counters: situations played through the real receiver on loopback, and
// the causes that loopback cannot produce, from made-up counters.
#include "feed/FeedStatus.h"
#include "feed/SocketThread.h"
#include "feed/WireFormat.h"
#include "tests/support/Eventually.h"
#include "tests/support/SkipOrFail.h"
#include "tests/support/TempHome.h"
#include "tests/support/UdpPeer.h"
#include "tools/wire/DatagramWriter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

namespace
{
using Level = FeedStatus::Level;

/** A machine with the loopback interface and one network. */
const std::vector<InterfaceAddress> machine { { "lo", 0x7f000001, 0xff000000 }, { "eth0", 0xc0a80105, 0xffffff00 } };

std::vector<uint8_t> live (int deck, int beat)
{
    Deck d;
    d.deck = deck;
    d.beat = beat;
    d.bpm = 124.0;
    return encodeDeckDatagram (d);
}

/** One receiver on a free loopback port, its socket bound before anything is sent. */
struct Situation
{
    TempHome home; // the waveform cache lives in here
    Settings settings;
    SharedDeckTable<Deck> decks = std::make_shared<DeckTable<Deck>>();
    SharedDeckTable<Meta> metas = std::make_shared<DeckTable<Meta>>();
    std::unique_ptr<UdpPeer> holder; // another program on the port
    std::unique_ptr<SocketThread> receiver;
    UdpPeer client;

    Situation()
    {
        settings.port = UdpPeer::freePort();
        receiver = std::make_unique<SocketThread> (settings, decks, metas);
    }

    ~Situation() { receiver->stopThread (1000); }

    void start()
    {
        ASSERT_TRUE (receiver->startThread());
        ASSERT_TRUE (eventually ([&] { return receiver->getStatusSnapshot().socketsOpened > 0; }));
    }

    void send (const std::vector<uint8_t>& datagram) { client.sendTo (settings.port, datagram); }

    /** Sends each datagram once, then waits until the receiver has taken them all. */
    void sendAll (const std::vector<std::vector<uint8_t>>& datagrams)
    {
        const auto before = receiver->getStatusSnapshot();
        const auto dropsBefore = before.totalDropped();
        uint64_t empty = 0;
        for (const auto& d : datagrams)
        {
            send (d);
            empty += d.empty() ? 1 : 0;
        }
        // An empty datagram is counted as dropped only; every other one as a datagram.
        ASSERT_TRUE (eventually ([&]
                                 {
                                     const auto s = receiver->getStatusSnapshot();
                                     return s.totalDatagrams() - before.totalDatagrams() == datagrams.size() - empty
                                            && s.totalDropped() - dropsBefore >= empty;
                                 }));
    }
};

struct Case
{
    const char* name;
    std::function<void (Situation&)> act;
    /** The time the status is read at, from the receiver's own times. */
    std::function<uint32_t (const ReceiverSnapshot&)> readAt;
    std::function<juce::String (const Situation&)> text;
    Level level;
    std::function<void (const ReceiverSnapshot&)> counters;
};
} // namespace

TEST (FeedStatusReceiver, EachSituationGivesItsLineAndCounters)
{
    // The receiver greets 127.0.0.1:7000; a deck server there would answer and spoil the quiet cases.
    UdpPeer server ((uint16_t) WireFormat::serverPort);
    if (! server.isOpen())
        KESTRIN_SKIP_OR_FAIL ("127.0.0.1:" << WireFormat::serverPort
                                           << " is held by another program (a leftover simulator?)");

    const auto at = [] (uint32_t ReceiverSnapshot::*time, uint32_t after)
    { return [time, after] (const ReceiverSnapshot& s) { return s.*time + after; }; };
    const auto port = [] (const Situation& s) { return juce::String (s.settings.port); };

    const Case cases[] = {
        { "normal stream",
          [] (Situation& s)
          {
              s.start();
              s.sendAll ({ live (1, 1), live (2, 3), encodeMetaDatagram ({ 2, "Title", "Artist", "Album", "" }), live (1, 2) });
          },
          at (&ReceiverSnapshot::lastDeckDataTime, 100),
          [=] (const Situation& s) { return "Receiving on 127.0.0.1:" + port (s) + ": 4 datagrams/s from 127.0.0.1, decks 1, 2"; },
          Level::receiving,
          [] (const ReceiverSnapshot& c)
          {
              EXPECT_EQ (c.datagrams[ReceiverSnapshot::liveValues], 3u);
              EXPECT_EQ (c.datagrams[ReceiverSnapshot::track], 1u);
              EXPECT_EQ (c.bytes[ReceiverSnapshot::liveValues], 3 * live (1, 1).size());
              EXPECT_EQ (c.totalDropped(), 0u);
              EXPECT_EQ (c.decksSeen, 0b11u);
              EXPECT_EQ (c.hellosSent + c.sendFailures, 1u);
          } },

        { "port taken",
          [] (Situation& s)
          {
              s.holder = std::make_unique<UdpPeer> (s.settings.port);
              ASSERT_TRUE (s.holder->isOpen());
              s.start();
          },
          at (&ReceiverSnapshot::runStartTime, 10000),
          [=] (const Situation& s) { return "Port " + port (s) + " is taken by another program"; },
          Level::problem,
          [] (const ReceiverSnapshot& c)
          {
              EXPECT_FALSE (c.bound);
              EXPECT_EQ (c.bindError, EADDRINUSE);
              EXPECT_EQ (ReceiverSnapshot::errorText (c.bindError), "Address already in use");
              EXPECT_EQ (c.totalDatagrams(), 0u);
          } },

        { "nothing from the start",
          [] (Situation& s) { s.start(); },
          at (&ReceiverSnapshot::runStartTime, 12000),
          [=] (const Situation& s)
          {
              return "Nothing received on 127.0.0.1:" + port (s)
                     + " for 12 s: the deck server may be on another machine; listen on this machine's network address (192.168.1.5)";
          },
          Level::problem,
          [] (const ReceiverSnapshot& c)
          {
              EXPECT_TRUE (c.bound);
              EXPECT_EQ (c.totalDatagrams(), 0u);
          } },

        { "silence after data",
          [] (Situation& s)
          {
              s.start();
              s.sendAll ({ live (3, 1) });
          },
          at (&ReceiverSnapshot::lastDatagramTime, 5000),
          [=] (const Situation& s) { return "Nothing received on 127.0.0.1:" + port (s) + " for 5 s: the deck server at 127.0.0.1 stopped sending"; },
          Level::problem,
          [] (const ReceiverSnapshot& c)
          {
              EXPECT_EQ (c.datagrams[ReceiverSnapshot::liveValues], 1u);
              EXPECT_EQ (c.decksSeen, 0b100u);
          } },

        { "datagrams of unknown type only",
          [] (Situation& s)
          {
              s.start();
              auto other = live (1, 1);
              other[0] = 4;
              s.sendAll ({ other, { 9 }, { 6, 1, 2 } });
          },
          at (&ReceiverSnapshot::lastDatagramTime, 100),
          [] (const Situation&) { return juce::String ("Datagrams arrive but none is a deck message (from 127.0.0.1; 3 of unknown type)"); },
          Level::problem,
          [] (const ReceiverSnapshot& c)
          {
              EXPECT_EQ (c.datagrams[ReceiverSnapshot::otherType], 3u);
              EXPECT_EQ (c.bytes[ReceiverSnapshot::otherType], live (1, 1).size() + 1 + 3);
              EXPECT_EQ (c.dropped[ReceiverSnapshot::unknownType], 3u);
              EXPECT_EQ (c.decksSeen, 0u);
          } },

        { "hostile datagrams",
          [] (Situation& s)
          {
              s.start();
              std::vector<uint8_t> oversized (WireFormat::maximumDatagramSize + 100, 1);
              auto noDeck = live (9, 1); // a deck that does not exist
              const uint8_t data[] = { 1, 2, 3 };
              s.sendAll ({
                  oversized,
                  { 1, 0xdd, 0xff, 0xff, 0xff, 0xff },                   // a map announcing 4 billion entries
                  noDeck,
                  {},                                                     // empty
                  { 3, 'a', 'b' },                                        // shorter than its header
                  { 5, 0xc1 },                                            // not MessagePack
                  encodeRawChunk ("../escape", 3, 0, data, sizeof (data)), // a name reaching outside the cache
                  encodeRawChunk ("huge", 1ull << 40, 0, data, sizeof (data)),
              });
          },
          at (&ReceiverSnapshot::lastDatagramTime, 100),
          [] (const Situation&)
          { return juce::String ("Datagrams arrive but none is a deck message (from 127.0.0.1; 1 too long, 5 malformed)"); },
          Level::problem,
          [] (const ReceiverSnapshot& c)
          {
              EXPECT_EQ (c.dropped[ReceiverSnapshot::oversized], 1u);
              EXPECT_EQ (c.dropped[ReceiverSnapshot::malformed], 5u);
              EXPECT_EQ (c.dropped[ReceiverSnapshot::unknownType], 0u);
              EXPECT_EQ (c.refusedBadName, 1u);
              EXPECT_EQ (c.refusedOverCaps, 1u);
              EXPECT_EQ (c.transfersInProgress, 0u);
              EXPECT_EQ (c.bytes[ReceiverSnapshot::liveValues], 6 + live (9, 1).size() + WireFormat::maximumDatagramSize + 1)
                  << "the long one counts as read: one byte more than the largest";
              EXPECT_EQ (c.decksSeen, 0u);
          } },

        { "a sender other than the expected server",
          [] (Situation& s)
          {
              s.start();
              juce::DatagramSocket other;
              ASSERT_TRUE (other.bindToPort (0, "127.0.0.2"));
              const auto datagram = live (3, 2);
              other.write ("127.0.0.1", s.settings.port, datagram.data(), (int) datagram.size());
              ASSERT_TRUE (eventually ([&] { return s.receiver->getStatusSnapshot().deckDataThisRun; }));
          },
          at (&ReceiverSnapshot::lastDeckDataTime, 100),
          [=] (const Situation& s)
          {
              return "Receiving on 127.0.0.1:" + port (s)
                     + ": 1 datagrams/s from 127.0.0.2, deck 3; waveform requests go to 127.0.0.1:7000 and do not reach 127.0.0.2";
          },
          Level::problem,
          [] (const ReceiverSnapshot& c)
          {
              EXPECT_EQ (c.lastSenderText(), "127.0.0.2");
              EXPECT_GT (c.lastSenderPort, 0);
              EXPECT_EQ (FeedStatus::arrivalInterface (c, machine), 0) << "bound to 127.0.0.1: the loopback interface";
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Situation s;
        FeedStatus status;
        const auto before = s.receiver->getStatusSnapshot();
        c.act (s);
        if (::testing::Test::HasFatalFailure())
            return;

        const auto snapshot = s.receiver->getStatusSnapshot();
        const auto now = c.readAt (snapshot);
        status.update (before, now - 1000, machine); // a second earlier, so the rate is what this case sent
        const auto line = status.update (snapshot, now, machine);
        EXPECT_EQ (line.text, c.text (s));
        EXPECT_EQ (line.level, c.level);
        c.counters (snapshot);

        // Scripts get the same counters.
        const auto json = juce::JSON::parse (juce::JSON::toString (FeedStatus::toJson (snapshot, now), true));
        EXPECT_EQ ((juce::int64) json["datagrams"]["live"], (juce::int64) snapshot.datagrams[ReceiverSnapshot::liveValues]);
        EXPECT_EQ ((juce::int64) json["dropped"]["malformed"], (juce::int64) snapshot.dropped[ReceiverSnapshot::malformed]);
        EXPECT_EQ ((int) json["port"], (int) s.settings.port);
    }
}

TEST (FeedStatusLine, CausesFromTheCountersAndTheMachine)
{
    const auto bound = []
    {
        ReceiverSnapshot s;
        s.listenAddress = "127.0.0.1";
        s.port = 3650;
        s.running = true;
        s.socketsOpened = 1;
        s.bound = true;
        s.runStartTime = 1000;
        return s;
    };
    const std::vector<InterfaceAddress> loopbackOnly { machine[0] };

    struct Row
    {
        const char* name;
        std::function<void (ReceiverSnapshot&)> change;
        uint32_t now;
        std::vector<InterfaceAddress> interfaces;
        const char* text;
        Level level;
    };
    const Row rows[] = {
        { "just started", [] (ReceiverSnapshot&) {}, 2500, machine, "Listening on 127.0.0.1:3650", Level::waiting },
        { "stopped", [] (ReceiverSnapshot& s) { s.running = false; }, 9000, machine, "Not listening yet", Level::waiting },
        { "only this machine", [] (ReceiverSnapshot&) {}, 8000, loopbackOnly,
          "Nothing received on 127.0.0.1:3650 for 7 s: is the deck server running on this machine and sending to port 3650?", Level::problem },
        { "on the network", [] (ReceiverSnapshot& s) { s.listenAddress = "192.168.1.5"; }, 200000, machine,
          "Nothing received on 192.168.1.5:3650 for 3 min: is the deck server sending to this machine's port 3650? A firewall may be dropping the datagrams",
          Level::problem },
        { "not an address of this machine",
          [] (ReceiverSnapshot& s)
          {
              s.listenAddress = "10.9.9.9";
              s.bound = false;
              s.bindError = EADDRNOTAVAIL;
          },
          9000, machine, "Cannot listen on 10.9.9.9:3650: 10.9.9.9 is not an address of this machine; choose one in the settings", Level::problem },
        { "other bind failure",
          [] (ReceiverSnapshot& s)
          {
              s.bound = false;
              s.bindError = ENOBUFS;
          },
          9000, machine, "Cannot listen on 127.0.0.1:3650: No buffer space available", Level::problem },
        { "port 0", [] (ReceiverSnapshot& s) { s.port = 0; }, 9000, machine, "No port chosen: set KSX Listen Port in the settings", Level::problem },
        { "multicast not joined",
          [] (ReceiverSnapshot& s)
          {
              s.listenAddress = "";
              s.multicastWanted = true;
              s.multicastError = ENODEV;
          },
          9000, machine, "Nothing received on *:3650 and 239.0.0.1 for 8 s: joining the multicast group 239.0.0.1 failed (No such device)",
          Level::problem },
        { "a server on another network",
          [] (ReceiverSnapshot& s)
          {
              s.listenAddress = "192.168.1.5";
              s.receivedThisRun = s.deckDataThisRun = true;
              s.lastDatagramTime = s.lastDeckDataTime = 8900;
              s.datagrams[ReceiverSnapshot::liveValues] = 1;
              s.lastSenderAddress = 0x0a000007;
              s.decksSeen = 0b1000;
          },
          9000, machine,
          "Receiving on 192.168.1.5:3650: 30 datagrams/s from 10.0.0.7, deck 4; waveform requests are broadcast and do not reach 10.0.0.7 on another network",
          Level::problem },
        { "a server on this network",
          [] (ReceiverSnapshot& s)
          {
              s.listenAddress = "";
              s.receivedThisRun = s.deckDataThisRun = true;
              s.lastDatagramTime = s.lastDeckDataTime = 8900;
              s.datagrams[ReceiverSnapshot::liveValues] = 1;
              s.lastSenderAddress = 0xc0a80120;
          },
          9000, machine, "Receiving on *:3650: 30 datagrams/s from 192.168.1.32, no deck yet", Level::receiving },
    };

    for (const auto& row : rows)
    {
        auto s = bound();
        row.change (s);
        const auto line = FeedStatus::describe (s, row.now, 30.0, row.interfaces);
        EXPECT_EQ (line.text, juce::String (row.text)) << row.name;
        EXPECT_EQ (line.level, row.level) << row.name;
    }
}

TEST (FeedStatusLine, ArrivalInterfaceAndLocalAddresses)
{
    ReceiverSnapshot s;
    EXPECT_EQ (FeedStatus::arrivalInterface (s, machine), -1) << "nothing arrived yet";

    s.datagrams[ReceiverSnapshot::liveValues] = 1;
    s.lastSenderAddress = 0xc0a80120; // 192.168.1.32
    s.listenAddress = "";
    EXPECT_EQ (FeedStatus::arrivalInterface (s, machine), 1) << "the sender's network";
    s.lastSenderAddress = 0x7f000001;
    EXPECT_EQ (FeedStatus::arrivalInterface (s, machine), 0);
    s.lastSenderAddress = 0x08080808;
    EXPECT_EQ (FeedStatus::arrivalInterface (s, machine), -1) << "routed from elsewhere: unknown";
    s.listenAddress = "192.168.1.5";
    EXPECT_EQ (FeedStatus::arrivalInterface (s, machine), 1) << "bound to one address: that one";

    EXPECT_TRUE (FeedStatus::isLocalAddress ("", machine));
    EXPECT_TRUE (FeedStatus::isLocalAddress ("192.168.1.5", machine));
    EXPECT_FALSE (FeedStatus::isLocalAddress ("192.168.1.6", machine));
    EXPECT_FALSE (FeedStatus::isLocalAddress ("localhost", machine));

    // This machine has at least its loopback address, and the receiver's listen address is on it.
    const auto real = listInterfaceAddresses();
    EXPECT_TRUE (std::any_of (real.begin(), real.end(), [] (const InterfaceAddress& i) { return i.addressText() == "127.0.0.1" && i.isLoopback(); }));
}
