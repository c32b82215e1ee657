#include "outputs/OscOutput.h"
#include "platform/SocketHandles.h"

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

    if (! settings.sendOSC)
        return false;

    const auto host = settings.oscIP.isEmpty() ? juce::String (defaultHost) : settings.oscIP;
    const int port = settings.oscPort == 0 ? defaultPort : (int) settings.oscPort;
    connected = isIPv4Address (host.toRawUTF8()) && sender.connect (host, port);
    return true;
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
