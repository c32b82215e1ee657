#pragma once

#include "app/Settings.h"
#include "feed/Deck.h"
#include "feed/Meta.h"
#include "platform/HostLookup.h"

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
        the address is empty, 8000 when the port is 0). An IPv4 address, or the name last resolved,
        connects at once; any other host name is looked up on a thread of its own, and the output stays
        unconnected (sends nothing) until connectWhenResolved finds its address. Returns whether sendOSC
        is on: the caller then forgets what it has announced, so that every deck with a title is
        announced again. */
    bool reconnectOsc (const Settings& settings);

    /** Called on every timer pass: connects once the awaited name has resolved and returns true then,
        so that the caller announces every deck again. A name that cannot be resolved leaves the output
        unconnected and is reported once on standard error. */
    bool connectWhenResolved();

    /** Sends deck n's title, artist, album, tempo, then all of them as one track message. Does nothing
        while not connected; failed sends are not retried. */
    void oscSend (int deckNumber, const Deck& deck, const Meta& meta);

    bool isConnected() const noexcept { return connected; }

private:
    juce::OSCSender sender;
    bool connected = false;
    int targetPort = defaultPort;

    HostLookup lookup;
    juce::String awaitedHost;
    // The last name that resolved and its address, so applying unchanged settings needs no new lookup.
    juce::String resolvedHost, resolvedAddress;
    // The last name reported as unresolvable, so the report is made once.
    juce::String reportedHost;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscOutput)
};
