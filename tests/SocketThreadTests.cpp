#include "feed/SocketThread.h"
#include "feed/WaveformCache.h"
#include "feed/WireFormat.h"
#include "tests/support/TempHome.h"
#include "tests/support/Eventually.h"
#include "tests/support/SkipOrFail.h"
#include "tests/support/UdpPeer.h"
#include "tools/wire/DatagramWriter.h"
#include "tools/wire/WaveformFileWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <pthread.h>
#include <time.h>

namespace
{
using Clock = std::chrono::steady_clock;

Deck liveDeck (int deck, int beat)
{
    Deck d;
    d.deck = deck;
    d.beat = beat;
    d.bpm = 120.0;
    d.normalizedPosition = 0.5;
    return d;
}

/** Polls until the condition holds or the time runs out. */
/** A receiver on a free loopback port, with the test playing the deck server on 127.0.0.1:7000. */
class SocketThreadTest : public ::testing::Test
{
protected:
    TempHome home; // the receiver's cache folder lives in here

    void SetUp() override
    {
        server = std::make_unique<UdpPeer> ((uint16_t) WireFormat::serverPort);
        if (! server->isOpen())
            KESTRIN_SKIP_OR_FAIL ("127.0.0.1:" << WireFormat::serverPort
                                               << " is held by another program (a leftover simulator?); the "
                                                  "receiver's hello and requests cannot be observed");

        settings.port = UdpPeer::freePort();
        receiver = std::make_unique<SocketThread> (settings, decks, metas);
    }

    void TearDown() override
    {
        if (receiver != nullptr)
            stop();
    }

    void start() { ASSERT_TRUE (receiver->startThread()); }

    void stop()
    {
        receiver->signalThreadShouldExit();
        receiver->waitForThreadToExit (1000);
    }

    bool send (const std::vector<uint8_t>& datagram) { return client.sendTo (settings.port, datagram); }

    /** Sends the datagram every 50 ms until the condition holds: the thread binds its socket only after
        it has started, so a datagram sent at once may find no socket yet. */
    template <typename Condition>
    bool deliver (const std::vector<uint8_t>& datagram, Condition condition)
    {
        return eventually ([&]
                           {
                               send (datagram);
                               return eventually (condition, 50);
                           });
    }

    /** The next datagram that reaches the server, if any arrives in time. */
    std::optional<UdpPeer::Datagram> toServer (int timeoutMs) { return server->receive (timeoutMs); }

    Settings settings;
    SharedDeckTable<Deck> decks = std::make_shared<DeckTable<Deck>>();
    SharedDeckTable<Meta> metas = std::make_shared<DeckTable<Meta>>();
    std::unique_ptr<UdpPeer> server;
    UdpPeer client;
    std::unique_ptr<SocketThread> receiver;
};
} // namespace

TEST (SocketThreadAddress, ServerIsLoopbackOnlyForExactlyThatText)
{
    const std::pair<const char*, const char*> cases[] = {
        { "127.0.0.1", "127.0.0.1" }, { "", "255.255.255.255" }, { "localhost", "255.255.255.255" },
        { "192.168.1.5", "255.255.255.255" }, { " 127.0.0.1", "255.255.255.255" },
    };
    for (const auto& [listen, server] : cases)
    {
        Settings s;
        s.ipAddress = listen;
        EXPECT_EQ (SocketThread::serverAddressFor (s), juce::String (server)) << listen;
    }
}

TEST_F (SocketThreadTest, SaysHelloFromItsListenPortAndDecodesDecks)
{
    start();
    auto hello = toServer (1000);
    ASSERT_TRUE (hello.has_value());
    EXPECT_EQ (hello->bytes, std::vector<uint8_t> { 9 });
    EXPECT_EQ (hello->fromPort, settings.port);

    ASSERT_TRUE (send (encodeDeckDatagram (liveDeck (2, 3))));
    ASSERT_TRUE (send (encodeMetaDatagram ({ 4, "Title", "Artist", "Album", "/a.wav" })));
    ASSERT_TRUE (eventually ([&] { return decks->read (1).beat == 3 && metas->read (3).title == "Title"; }));
    EXPECT_EQ (metas->read (3), (Meta { 4, "Title", "Artist", "Album", "/a.wav" }));

    // Other type bytes are ignored, and a longer datagram than 8192 bytes is not received.
    const auto before = receiver->getDatagramCount();
    for (uint8_t type : { 0, 4, 6, 9, 255 })
    {
        auto datagram = encodeDeckDatagram (liveDeck (1, 4));
        datagram[0] = type;
        ASSERT_TRUE (send (datagram));
    }
    auto oversized = encodeDeckDatagram (liveDeck (1, 2));
    oversized.resize (WireFormat::maximumDatagramSize + 1, 0);
    ASSERT_TRUE (send (oversized));
    auto largest = encodeDeckDatagram (liveDeck (3, 1));
    largest.resize (WireFormat::maximumDatagramSize, 0);
    ASSERT_TRUE (send (largest));

    ASSERT_TRUE (eventually ([&] { return decks->read (2).beat == 1; }));
    EXPECT_EQ (decks->read (0), Deck());
    EXPECT_EQ (receiver->getDatagramCount(), before + 1);
}

TEST_F (SocketThreadTest, QuickRestartSendsNoSecondHello)
{
    start();
    ASSERT_TRUE (toServer (1000).has_value());
    stop();
    start();
    EXPECT_FALSE (toServer (400).has_value());
    EXPECT_EQ (receiver->getSocketOpenCount(), 2);
}

TEST_F (SocketThreadTest, ReopensOnceWhenTheServerFallsSilent)
{
    start();
    ASSERT_TRUE (toServer (1000).has_value());

    // Never spoke: no silence limit.
    std::this_thread::sleep_for (std::chrono::milliseconds (SocketThread::silenceLimitMs + 300));
    EXPECT_EQ (receiver->getSocketOpenCount(), 1);

    ASSERT_TRUE (send (encodeDeckDatagram (liveDeck (1, 1))));
    ASSERT_TRUE (eventually ([&] { return receiver->getSocketOpenCount() == 2; }, SocketThread::silenceLimitMs + 1000));

    // The reopened socket waits without a limit, and the first hello was under 5 s ago.
    EXPECT_FALSE (toServer (SocketThread::silenceLimitMs + 300).has_value());
    EXPECT_EQ (receiver->getSocketOpenCount(), 2);

    // It still receives.
    ASSERT_TRUE (send (encodeDeckDatagram (liveDeck (1, 2))));
    EXPECT_TRUE (eventually ([&] { return decks->read (0).beat == 2; }));
}

TEST_F (SocketThreadTest, RestartPicksUpANewPort)
{
    start();
    ASSERT_TRUE (deliver (encodeDeckDatagram (liveDeck (1, 1)), [&] { return decks->read (0).beat == 1; }));
    stop();

    const auto oldPort = settings.port;
    settings.port = UdpPeer::freePort();
    receiver->setSettings (settings);
    start();

    ASSERT_TRUE (deliver (encodeDeckDatagram (liveDeck (1, 3)), [&] { return decks->read (0).beat == 3; }));
    ASSERT_TRUE (client.sendTo (oldPort, encodeDeckDatagram (liveDeck (1, 2))));
    ASSERT_TRUE (deliver (encodeDeckDatagram (liveDeck (2, 3)), [&] { return decks->read (1).beat == 3; }));
    EXPECT_EQ (decks->read (0).beat, 3) << "the old port is closed";
}

TEST_F (SocketThreadTest, StopsPromptlyWhileDatagramsStream)
{
    start();
    std::atomic<bool> streaming { true };
    std::thread sender ([&]
                        {
                            UdpPeer source;
                            const auto datagram = encodeDeckDatagram (liveDeck (2, 1));
                            while (streaming)
                                source.sendTo (settings.port, datagram);
                        });
    ASSERT_TRUE (eventually ([&] { return decks->read (1).beat == 1; }));

    const auto before = Clock::now();
    stop();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - before).count();
    streaming = false;
    sender.join();

    EXPECT_FALSE (receiver->isThreadRunning());
    // Well within the owner's 1000 ms wait (one 50 ms receive wait plus one datagram, with slack for sanitizers).
    EXPECT_LT (took, 500);
}

TEST_F (SocketThreadTest, MulticastGroupIsHeardWhenChosen)
{
    settings.listenMulticast = true;
    receiver->setSettings (settings);
    start();

    UdpPeer source;
    if (! source.keepMulticastOnLoopback())
        GTEST_SKIP() << "multicast cannot be kept on the loopback interface here";

    const auto datagram = encodeDeckDatagram (liveDeck (4, 2));
    bool sent = false;
    const bool heard = eventually ([&]
                                   {
                                       sent = source.sendTo ("239.0.0.1", settings.port, datagram.data(), datagram.size()) || sent;
                                       return eventually ([&] { return decks->read (3).beat == 2; }, 50);
                                   });
    if (! sent)
        GTEST_SKIP() << "this machine cannot send multicast on its loopback interface";
    EXPECT_TRUE (heard);
    EXPECT_TRUE (deliver (encodeDeckDatagram (liveDeck (1, 3)), [&] { return decks->read (0).beat == 3; }))
        << "unicast to the listen port still arrives";
}

namespace
{
class WaveformEndToEndTest : public SocketThreadTest, public ::testing::WithParamInterface<bool>
{
};
} // namespace

// The server answers the receiver's request with chunks; the file appears under the title's key and
// the track is not asked for again.
TEST_P (WaveformEndToEndTest, RequestAnsweredWithChunksStoresTheFile)
{
    const bool packed = GetParam();
    std::atomic<int> storedCount { 0 };
    receiver->onWaveformStored = [&] { ++storedCount; };
    start();

    const std::string title = "Caf\xc3\xa9 del Mar";
    const auto key = waveformKey (title).toStdString();
    WaveformFileContent content;
    content.points = 5000;
    content.values.resize (10000);
    for (size_t i = 0; i < content.values.size(); ++i)
        content.values[i] = (int8_t) (i % 200 - 100);
    content.withColourBlock = true;
    content.colours.assign (300, 200);
    const auto file = encodeWaveformFile (content);

    ASSERT_TRUE (deliver (encodeMetaDatagram ({ 1, title, "A", "B", "" }), [&] { return metas->read (0).title == title; }));

    std::optional<UdpPeer::Datagram> request;
    for (int i = 0; i < 10 && ! (request && request->bytes[0] == 3); ++i)
        request = toServer (1000);
    ASSERT_TRUE (request.has_value());
    EXPECT_EQ (request->bytes, (std::vector<uint8_t> { 3, 1 }));
    EXPECT_EQ (request->fromPort, settings.port);

    const auto chunks = packed ? encodePackedChunks (key, file, 4000)
                               : encodeRawChunks (key, file, WireFormat::maximumRawChunkData);
    for (const auto& chunk : chunks)
        ASSERT_TRUE (server->sendTo (request->fromAddress, request->fromPort, chunk.data(), chunk.size()));

    const auto cached = home.appData().getChildFile ("KestrinViewer/cache").getChildFile (key);
    ASSERT_TRUE (eventually ([&] { return storedCount.load() == 1; }));
    juce::MemoryBlock written;
    ASSERT_TRUE (cached.loadFileAsData (written));
    EXPECT_EQ (written, juce::MemoryBlock (file.data(), file.size()));

    WaveformVertices vertices;
    EXPECT_TRUE (readWaveformFile (key, vertices, 0.9f));
    EXPECT_EQ (vertices.pointCount, 5000);

    // The next pass (at most 2 s later) finds the file: no more requests.
    for (auto next = toServer (2300); next.has_value(); next = toServer (2300))
        EXPECT_NE (next->bytes[0], 3) << "the track was asked for again";
}

INSTANTIATE_TEST_SUITE_P (ChunkForms, WaveformEndToEndTest, ::testing::Values (false, true),
                          [] (const auto& form) { return form.param ? "Packed" : "Raw"; });

// Found by fuzzing: a lead byte that swallows "//" once made the file layer loop for ever on the
// receiver thread. The datagram is dropped and decks still arrive.
TEST_F (SocketThreadTest, HostileWaveformNameLeavesTheReceiverRunning)
{
    start();
    for (const std::string name : { "\xf3\xae\x2f\x2f", "~nobody", "~/x" })
    {
        const uint8_t data = 0;
        ASSERT_TRUE (send (encodeRawChunk (name, 1, 0, &data, 1)));
        ASSERT_TRUE (send (encodePackedChunks (name, { 1 }, 1000).front()));
    }
    EXPECT_TRUE (deliver (encodeDeckDatagram (liveDeck (3, 2)), [&] { return decks->read (2).beat == 2; }));
    EXPECT_FALSE (home.appData().getChildFile ("KestrinViewer/cache").exists()) << "nothing was stored";
}

// With the listen port taken, the hello leaves from a port the system picked; answers to it make the
// unbound socket readable for good, and the loop must still wait rather than spin.
TEST_F (SocketThreadTest, FailedBindDoesNotSpinWhenAnswersArrive)
{
    UdpPeer holder (settings.port);
    ASSERT_TRUE (holder.isOpen());
    start();
    const auto hello = toServer (1000);
    ASSERT_TRUE (hello.has_value());
    EXPECT_NE (hello->fromPort, settings.port);
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE (server->sendTo (hello->fromAddress, hello->fromPort, "x", 1));

    clockid_t receiverClock {};
    ASSERT_EQ (pthread_getcpuclockid ((pthread_t) receiver->getThreadId(), &receiverClock), 0);
    const auto cpuNs = [&]
    {
        timespec t {};
        clock_gettime (receiverClock, &t);
        return (int64_t) t.tv_sec * 1000000000 + t.tv_nsec;
    };
    const auto before = cpuNs();
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    const auto usedMs = (cpuNs() - before) / 1000000;
    EXPECT_LT (usedMs, 150) << "the receiver spun for " << usedMs << " ms of CPU in 500 ms";
}

// With multicast on the socket is bound to every address, but only datagrams sent to the listen address
// or to the group are taken: 127.0.0.2 is another address of this machine.
TEST_F (SocketThreadTest, MulticastListenerTakesOnlyTheListenAddressAndTheGroup)
{
    settings.listenMulticast = true;
    receiver->setSettings (settings);
    start();
    ASSERT_TRUE (deliver (encodeDeckDatagram (liveDeck (1, 1)), [&] { return decks->read (0).beat == 1; }));

    const auto foreign = encodeDeckDatagram (liveDeck (2, 4));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE (client.sendTo ("127.0.0.2", settings.port, foreign.data(), foreign.size()));
    ASSERT_TRUE (deliver (encodeDeckDatagram (liveDeck (1, 3)), [&] { return decks->read (0).beat == 3; }));
    EXPECT_NE (decks->read (1).beat, 4) << "a datagram sent to another address of the machine was applied";
}
