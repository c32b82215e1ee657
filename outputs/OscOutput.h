#pragma once

#include "app/Settings.h"
#include "feed/Deck.h"
#include "feed/Meta.h"

#include <juce_osc/juce_osc.h>

/** Announces each deck's newly loaded track to one OSC 1.0 receiver over UDP, as five single messages
    (never bundles) under "/kestrin/deck/<n>". Message thread only. */
class OscOutput final
{
public:
    static constexpr const char* defaultHost = "127.0.0.1";
    static constexpr int defaultPort = 8000;
    static constexpr const char* addressPrefix = "/kestrin/deck/";

    OscOutput() = default;

    /** Drops any connection, then, when sendOSC is on, connects to oscIP and oscPort (127.0.0.1 when
        the address is empty, 8000 when the port is 0). The target must be an IPv4 address: a host name
        would need a name lookup that can stall the message thread, so it leaves the output unconnected.
        Returns whether sendOSC is on: the caller then forgets what it has announced, so that every deck
        with a title is announced again. */
    bool reconnectOsc (const Settings& settings);

    /** Sends deck n's title, artist, album, tempo, then all of them as one track message. Does nothing
        while not connected; failed sends are not retried. */
    void oscSend (int deckNumber, const Deck& deck, const Meta& meta);

    bool isConnected() const noexcept { return connected; }

private:
    juce::OSCSender sender;
    bool connected = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscOutput)
};
