#include "outputs/OscOutput.h"
#include "tests/support/OscBytes.h"
#include "tests/support/SkipOrFail.h"
#include "tests/support/UdpPeer.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using oscbytes::announcement;
using oscbytes::receiveAll;

Settings oscOn (const juce::String& address, uint16_t port)
{
    Settings settings;
    settings.sendOSC = true;
    settings.oscIP = address;
    settings.oscPort = port;
    return settings;
}

Deck deckWithTempo (double bpm)
{
    Deck deck;
    deck.deck = 3;
    deck.bpm = bpm;
    return deck;
}

const Meta track { 3, "Caf\xc3\xa9 T", "A", "B", "/music/t.wav" };
} // namespace

TEST (OscOutput, TheAnchorMessageHasTheExactBytesOfTheFormat)
{
    // "/kestrin/deck/3/bpm" is 19 bytes, so one NUL pads it to 20; ",f" takes 4; 128.0f is 0x43000000.
    const std::vector<uint8_t> expected { '/', 'k', 'e', 's', 't', 'r', 'i', 'n', '/', 'd', 'e', 'c', 'k', '/',
                                          '3', '/', 'b', 'p', 'm', 0, ',', 'f', 0, 0, 0x43, 0, 0, 0 };
    EXPECT_EQ (oscbytes::floatMessage ("/kestrin/deck/3/bpm", 128.0f), expected);

    UdpPeer receiver;
    OscOutput output;
    ASSERT_TRUE (output.reconnectOsc (oscOn ("127.0.0.1", receiver.port())));
    output.oscSend (3, deckWithTempo (128.0), track);
    const auto datagrams = receiveAll (receiver);
    ASSERT_EQ (datagrams.size(), 5u);
    EXPECT_EQ (datagrams[3], expected);
}

TEST (OscOutput, AnnouncesATrackAsFiveSingleMessagesInOrder)
{
    const struct
    {
        const char* name;
        juce::String address;
        double bpm;
        float sent;
    } cases[] = {
        { "deck 3 at 128 BPM", "127.0.0.1", 128.0, 128.0f },
        { "an empty address means 127.0.0.1", "", 128.0, 128.0f },
        { "a tempo without an exact float", "127.0.0.1", 0.1, 0.1f },
        // Beyond float range the conversion alone would be undefined: the largest float goes out.
        { "a tempo beyond float range", "127.0.0.1", 1.0e300, std::numeric_limits<float>::max() },
        { "a negative tempo beyond float range", "127.0.0.1", -1.0e300, -std::numeric_limits<float>::max() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        UdpPeer receiver;
        OscOutput output;
        ASSERT_TRUE (output.reconnectOsc (oscOn (c.address, receiver.port())));
        EXPECT_TRUE (output.isConnected());
        output.oscSend (3, deckWithTempo (c.bpm), track);
        EXPECT_EQ (receiveAll (receiver), announcement (3, track.title, track.artist, track.album, c.sent));
    }
}

TEST (OscOutput, AnEmptyTrackIsAnnouncedWithEmptyStrings)
{
    UdpPeer receiver;
    OscOutput output;
    ASSERT_TRUE (output.reconnectOsc (oscOn ("127.0.0.1", receiver.port())));
    output.oscSend (1, deckWithTempo (0.0), Meta { 1, "", "", "", "" });
    EXPECT_EQ (receiveAll (receiver), announcement (1, "", "", "", 0.0f));
}

TEST (OscOutput, TextThatIsNotUtf8StillGoesOutAsFiveMessages)
{
    UdpPeer receiver;
    OscOutput output;
    ASSERT_TRUE (output.reconnectOsc (oscOn ("127.0.0.1", receiver.port())));
    // A cut-off sequence at the end, a stray continuation byte, and a lone lead byte.
    output.oscSend (2, deckWithTempo (128.0), Meta { 2, "Caf\xc3", "\x80xyz", "\xf0", "" });
    const auto datagrams = receiveAll (receiver);
    ASSERT_EQ (datagrams.size(), 5u);
    EXPECT_EQ (datagrams[3], oscbytes::floatMessage ("/kestrin/deck/2/bpm", 128.0f));
}

TEST (OscOutput, PortZeroMeans8000)
{
    UdpPeer receiver (OscOutput::defaultPort);
    if (! receiver.isOpen())
        KESTRIN_SKIP_OR_FAIL ("127.0.0.1:" << OscOutput::defaultPort << " is held by another program");

    OscOutput output;
    ASSERT_TRUE (output.reconnectOsc (oscOn ("", 0)));
    output.oscSend (2, deckWithTempo (100.0), track);
    EXPECT_EQ (receiveAll (receiver), announcement (2, track.title, track.artist, track.album, 100.0f));
}

TEST (OscOutput, WithoutAConnectionNothingIsSentAndNothingBreaks)
{
    const struct
    {
        const char* name;
        bool sendOSC;
        juce::String address;
    } cases[] = {
        { "OSC switched off", false, "127.0.0.1" },
        { "not an address", true, "not an address" },
        { "an address out of range", true, "256.0.0.1" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        UdpPeer receiver;
        auto settings = oscOn (c.address, receiver.port());
        settings.sendOSC = c.sendOSC;

        OscOutput output;
        EXPECT_EQ (output.reconnectOsc (settings), c.sendOSC) << "the caller re-announces only when OSC is on";
        EXPECT_FALSE (output.isConnected());
        output.oscSend (3, deckWithTempo (128.0), track);
        EXPECT_FALSE (receiver.receive (200).has_value());
    }
}

TEST (OscOutput, EveryReconnectDropsTheOldTarget)
{
    UdpPeer first, second;
    OscOutput output;
    ASSERT_TRUE (output.reconnectOsc (oscOn ("127.0.0.1", first.port())));
    ASSERT_TRUE (output.reconnectOsc (oscOn ("127.0.0.1", second.port())));
    output.oscSend (4, deckWithTempo (90.0), track);
    EXPECT_EQ (receiveAll (second).size(), 5u);
    EXPECT_FALSE (first.receive (100).has_value());

    Settings off;
    EXPECT_FALSE (output.reconnectOsc (off));
    EXPECT_FALSE (output.isConnected());
    output.oscSend (4, deckWithTempo (90.0), track);
    EXPECT_FALSE (second.receive (200).has_value());
}

TEST (OscOutput, AHostNameIsLookedUpOnceAndAnUnresolvableOneReportedOnce)
{
    UdpPeer receiver;
    OscOutput output;
    const auto resolveWithin = [&output] (int passes)
    {
        for (int pass = 0; pass < passes; ++pass, juce::Thread::sleep (10))
            if (output.connectWhenResolved())
                return true;
        return false;
    };

    // The name is looked up elsewhere: nothing is sent until a later pass finds its address.
    ASSERT_TRUE (output.reconnectOsc (oscOn ("localhost", receiver.port())));
    EXPECT_FALSE (output.isConnected());
    output.oscSend (3, deckWithTempo (128.0), track);
    EXPECT_FALSE (receiver.receive (100).has_value()) << "nothing while the name is unresolved";
    ASSERT_TRUE (resolveWithin (200)) << "localhost did not resolve";
    output.oscSend (3, deckWithTempo (128.0), track);
    EXPECT_EQ (receiveAll (receiver).size(), 5u);
    EXPECT_FALSE (output.connectWhenResolved()) << "connected once";

    // Applying the same name again connects at once, from the address found before.
    ASSERT_TRUE (output.reconnectOsc (oscOn ("localhost", receiver.port())));
    EXPECT_TRUE (output.isConnected());

    // A name that cannot be resolved: nothing is sent, and it is said once on standard error.
    testing::internal::CaptureStderr();
    for (int apply = 0; apply < 2; ++apply)
    {
        ASSERT_TRUE (output.reconnectOsc (oscOn ("no such host", receiver.port())));
        EXPECT_FALSE (resolveWithin (50));
        EXPECT_FALSE (output.isConnected());
    }
    output.oscSend (3, deckWithTempo (128.0), track);
    const auto said = juce::String (testing::internal::GetCapturedStderr());
    EXPECT_FALSE (receiver.receive (100).has_value());
    EXPECT_EQ (said, "KestrinViewerLite: OSC target \"no such host\" could not be resolved; no OSC messages are sent\n");

    // The result of a lookup that a newer target made stale changes nothing and is not reported.
    testing::internal::CaptureStderr();
    ASSERT_TRUE (output.reconnectOsc (oscOn ("another missing host", receiver.port())));
    ASSERT_TRUE (output.reconnectOsc (oscOn ("127.0.0.1", receiver.port())));
    EXPECT_FALSE (resolveWithin (30));
    EXPECT_TRUE (output.isConnected());
    EXPECT_EQ (testing::internal::GetCapturedStderr(), "");
}
