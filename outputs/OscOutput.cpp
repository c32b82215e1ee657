#include "outputs/OscOutput.h"
#include "platform/SocketHandles.h"

#include <cstdio>
#include <limits>

namespace
{
juce::String text (const std::string& utf8)
{
    return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
}

/** The tempo as an OSC float; a finite value beyond float range would make the plain conversion
    undefined, so it is clamped to the largest float. */
float oscFloat (double value)
{
    constexpr auto largest = (double) std::numeric_limits<float>::max();
    return (float) juce::jlimit (-largest, largest, value);
}
} // namespace

bool OscOutput::reconnectOsc (const Settings& settings)
{
    if (connected)
    {
        sender.disconnect();
        connected = false;
    }
    lookup.cancel();
    awaitedHost.clear();

    if (! settings.sendOSC)
        return false;

    const auto host = settings.oscIP.isEmpty() ? juce::String (defaultHost) : settings.oscIP;
    targetPort = settings.oscPort == 0 ? defaultPort : (int) settings.oscPort;

    // The sender would look a name up on every send, on this thread: names are resolved once, off it,
    // and only an address is ever handed to the sender.
    if (isIPv4Address (host.toRawUTF8()))
        connected = sender.connect (host, targetPort);
    else if (host == resolvedHost)
        connected = sender.connect (resolvedAddress, targetPort);
    else
    {
        awaitedHost = host;
        lookup.request (host);
    }
    return true;
}

bool OscOutput::connectWhenResolved()
{
    const auto result = lookup.takeResult();
    if (! result.has_value() || awaitedHost.isEmpty() || result->host != awaitedHost)
        return false;

    awaitedHost.clear();
    if (result->address.isEmpty())
    {
        if (result->host != reportedHost)
        {
            reportedHost = result->host;
            std::fprintf (stderr, "KestrinViewerLite: OSC target \"%s\" could not be resolved; no OSC messages are sent\n",
                          result->host.toRawUTF8());
        }
        return false;
    }

    resolvedHost = result->host;
    resolvedAddress = result->address;
    connected = sender.connect (resolvedAddress, targetPort);
    return connected;
}

void OscOutput::oscSend (int deckNumber, const Deck& deck, const Meta& meta)
{
    if (! connected)
        return;

    const auto prefix = addressPrefix + juce::String (deckNumber);
    const auto title = text (meta.title), artist = text (meta.artist), album = text (meta.album);
    const auto bpm = oscFloat (deck.bpm);

    sender.send (juce::OSCMessage (prefix + "/title", title));
    sender.send (juce::OSCMessage (prefix + "/artist", artist));
    sender.send (juce::OSCMessage (prefix + "/album", album));
    sender.send (juce::OSCMessage (prefix + "/bpm", bpm));
    sender.send (juce::OSCMessage (prefix + "/track", (juce::int32) deckNumber, title, artist, album, bpm));
}
