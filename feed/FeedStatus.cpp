#include "feed/FeedStatus.h"

#include "feed/WireFormat.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace
{
constexpr uint32_t minimumRateIntervalMs = 200; // shorter intervals give noisy rates: keep the last one
constexpr uint32_t secondsShownUpTo = 120;
const char* const loopbackText = "127.0.0.1";

using Line = FeedStatus::Line;
using Level = FeedStatus::Level;

juce::String listenTextWithoutGroup (const ReceiverSnapshot& s)
{
    return (s.listenAddress.isEmpty() ? juce::String ("*") : s.listenAddress) + ":" + juce::String (s.port);
}

bool isLoopbackText (const juce::String& address)
{
    uint32_t a = 0;
    return parseIPv4 (address, a) && (a >> 24) == 127;
}

juce::String decksText (uint32_t decksSeen)
{
    juce::StringArray decks;
    for (int n = 1; n <= 32; ++n)
        if ((decksSeen & (1u << (n - 1))) != 0)
            decks.add (juce::String (n));
    if (decks.isEmpty())
        return "no deck yet";
    return (decks.size() == 1 ? "deck " : "decks ") + decks.joinIntoString (", ");
}

/** The non-loopback addresses of this machine, for suggesting one. */
juce::StringArray networkAddresses (const std::vector<InterfaceAddress>& interfaces)
{
    juce::StringArray result;
    for (const auto& i : interfaces)
        if (! i.isLoopback())
            result.addIfNotAlreadyThere (i.addressText());
    return result;
}

/** Why the socket could not be bound, in the user's terms. */
Line bindFailure (const ReceiverSnapshot& s)
{
    const auto where = listenTextWithoutGroup (s);
    switch (s.bindError)
    {
        case EADDRINUSE: return { "Port " + juce::String (s.port) + " is taken by another program", Level::problem };
        case EADDRNOTAVAIL:
            return { "Cannot listen on " + where + ": " + s.listenAddress + " is not an address of this machine; choose one in the settings",
                     Level::problem };
        case EACCES:
            return { "Cannot listen on " + where + ": ports below 1024 need administrator rights", Level::problem };
        case 0: return { "Cannot listen on " + where, Level::problem };
        default: return { "Cannot listen on " + where + ": " + ReceiverSnapshot::errorText (s.bindError), Level::problem };
    }
}
} // namespace

juce::String FeedStatus::listenText (const ReceiverSnapshot& s)
{
    return listenTextWithoutGroup (s)
           + (s.multicastWanted ? juce::String (" and ") + WireFormat::multicastGroup : juce::String());
}

juce::String FeedStatus::durationText (uint32_t ms)
{
    const auto seconds = ms / 1000;
    if (seconds <= secondsShownUpTo)
        return juce::String (seconds) + " s";
    return juce::String (seconds / 60) + " min";
}

FeedStatus::Line FeedStatus::update (const ReceiverSnapshot& snapshot, uint32_t now, const std::vector<InterfaceAddress>& interfaces)
{
    const auto total = snapshot.totalDatagrams();
    if (! hasPrevious || total < previousDatagrams)
    {
        hasPrevious = true;
        previousDatagrams = total;
        previousTime = now;
        rate = unknownRate;
    }
    else if (const auto elapsed = now - previousTime; elapsed >= minimumRateIntervalMs)
    {
        rate = (double) (total - previousDatagrams) * 1000.0 / (double) elapsed;
        previousDatagrams = total;
        previousTime = now;
    }

    return describe (snapshot, now, rate, interfaces);
}

FeedStatus::Line FeedStatus::describe (const ReceiverSnapshot& s, uint32_t now, double datagramsPerSecond,
                                       const std::vector<InterfaceAddress>& interfaces)
{
    const auto where = listenText (s);

    if (! s.running || s.socketsOpened == 0)
        return { "Not listening yet", Level::waiting };

    if (! s.bound)
        return bindFailure (s);

    if (s.port == 0)
        return { "No port chosen: set KSX Listen Port in the settings", Level::problem };

    const bool recentDatagram = s.receivedThisRun && now - s.lastDatagramTime <= silenceLimitMs;
    const bool recentDeckData = s.deckDataThisRun && now - s.lastDeckDataTime <= silenceLimitMs;
    const auto sender = s.lastSenderText();

    if (recentDeckData)
    {
        const auto rateText = datagramsPerSecond < 0.0 ? juce::String (" from ")
                                                        : ": " + juce::String (juce::roundToInt (datagramsPerSecond)) + " datagrams/s from ";
        Line line { "Receiving on " + where + rateText + sender + ", " + decksText (s.decksSeen), Level::receiving };

        // The hello and the waveform requests go to the loopback address or out as broadcasts; a
        // server elsewhere never gets them and its waveforms never arrive.
        const bool toLoopback = s.listenAddress == loopbackText;
        const bool ownAddress = std::any_of (interfaces.begin(), interfaces.end(),
                                             [&] (const InterfaceAddress& i) { return i.address == s.lastSenderAddress; });
        const bool onOurNetworks = std::any_of (interfaces.begin(), interfaces.end(),
                                                [&] (const InterfaceAddress& i) { return i.sameNetwork (s.lastSenderAddress); });
        if (toLoopback && sender != loopbackText)
        {
            line.text << "; waveform requests go to " << loopbackText << ":" << WireFormat::serverPort
                      << " and do not reach " << sender;
            line.level = Level::problem;
        }
        else if (! toLoopback && ! ownAddress && ! onOurNetworks && ! interfaces.empty())
        {
            line.text << "; waveform requests are broadcast and do not reach " << sender << " on another network";
            line.level = Level::problem;
        }
        return line;
    }

    if (recentDatagram)
    {
        juce::StringArray what;
        for (int r = 0; r < ReceiverSnapshot::dropReasonCount; ++r)
            if (s.dropped[(size_t) r] > 0)
            {
                static const char* const names[] = { "of unknown type", "too long", "malformed" };
                what.add (juce::String (s.dropped[(size_t) r]) + " " + names[r]);
            }
        return { "Datagrams arrive but none is a deck message (from " + sender
                     + (what.isEmpty() ? juce::String() : "; " + what.joinIntoString (", ")) + ")",
                 Level::problem };
    }

    if (s.receivedThisRun)
        return { "Nothing received on " + where + " for " + durationText (now - s.lastDatagramTime)
                     + ": the deck server at " + sender + " stopped sending",
                 Level::problem };

    const auto waited = now - s.runStartTime;
    if (waited <= silenceLimitMs)
        return { "Listening on " + where, Level::waiting };

    auto text = "Nothing received on " + where + " for " + durationText (waited) + ": ";
    const auto others = networkAddresses (interfaces);

    if (s.multicastWanted && ! s.multicastJoined)
        text << "joining the multicast group " << WireFormat::multicastGroup << " failed ("
             << ReceiverSnapshot::errorText (s.multicastError) << ")";
    else if (isLoopbackText (s.listenAddress) && ! others.isEmpty())
        text << "the deck server may be on another machine; listen on this machine's network address ("
             << others.joinIntoString (" or ") << ")";
    else if (isLoopbackText (s.listenAddress))
        text << "is the deck server running on this machine and sending to port " << s.port << "?";
    else
        text << "is the deck server sending to this machine's port " << s.port
             << "? A firewall may be dropping the datagrams";

    return { text, Level::problem };
}

juce::String FeedStatus::details (const ReceiverSnapshot& s, uint32_t now)
{
    static const char* const kindTitles[] = { "Live values (1)", "Tracks (2)", "Raw waveform chunks (3)",
                                              "Packed waveform chunks (5)", "Other types" };
    juce::StringArray lines;
    lines.add ("Listening on " + listenText (s) + (s.running ? "" : " (stopped)"));

    if (s.socketsOpened == 0)
        lines.add ("Socket: not opened yet");
    else
        lines.add ("Socket: " + (s.bound ? juce::String ("bound") : "not bound (" + (s.bindError != 0 ? ReceiverSnapshot::errorText (s.bindError) : juce::String ("invalid address")) + ")")
                   + ", sockets opened: " + juce::String (s.socketsOpened));

    if (s.multicastWanted)
        lines.add (juce::String ("Multicast ") + WireFormat::multicastGroup + ": "
                   + (s.multicastJoined ? "joined on " + (s.listenAddress.isEmpty() ? juce::String ("any interface") : s.listenAddress)
                                        : "not joined" + (s.multicastError != 0 ? ": " + ReceiverSnapshot::errorText (s.multicastError) : juce::String())));
    else
        lines.add ("Multicast: off");

    lines.add ("Datagrams: " + juce::String (s.totalDatagrams()) + " (" + juce::String (s.totalBytes()) + " bytes)");
    for (int k = 0; k < ReceiverSnapshot::kindCount; ++k)
        lines.add (juce::String (kindTitles[k]) + ": " + juce::String (s.datagrams[(size_t) k]) + " ("
                   + juce::String (s.bytes[(size_t) k]) + " bytes)");
    lines.add ("Dropped: " + juce::String (s.dropped[ReceiverSnapshot::unknownType]) + " of unknown type, "
               + juce::String (s.dropped[ReceiverSnapshot::oversized]) + " too long, "
               + juce::String (s.dropped[ReceiverSnapshot::malformed]) + " malformed");

    if (s.totalDatagrams() == 0)
        lines.add ("Last datagram: none yet");
    else
        lines.add ("Last datagram: " + juce::String ((now - s.lastDatagramTime) / 1000.0, 1) + " s ago from "
                   + s.lastSenderText() + ":" + juce::String (s.lastSenderPort));
    lines.add ("Decks seen: " + (s.decksSeen == 0 ? juce::String ("none") : decksText (s.decksSeen).fromFirstOccurrenceOf (" ", false, false)));
    lines.add ("Hellos sent: " + juce::String (s.hellosSent) + "; waveform requests sent: " + juce::String (s.requestsSent)
               + "; failed sends: " + juce::String (s.sendFailures));
    lines.add ("Waveform transfers: " + juce::String (s.transfersInProgress) + " in progress, " + juce::String (s.transferBytesHeld)
               + " bytes held");
    lines.add ("Waveforms stored: " + juce::String (s.waveformsStored) + "; evicted: " + juce::String (s.transfersEvicted)
               + "; refused: " + juce::String (s.refusedBadName) + " bad name, " + juce::String (s.refusedOverCaps) + " over the limits");
    return lines.joinIntoString ("\n");
}

juce::var FeedStatus::toJson (const ReceiverSnapshot& s, uint32_t now)
{
    const auto object = [] { return juce::var (new juce::DynamicObject()); };
    const auto number = [] (uint64_t v) { return juce::var ((juce::int64) v); };

    auto json = object();
    auto* o = json.getDynamicObject();
    o->setProperty ("listenAddress", s.listenAddress);
    o->setProperty ("port", s.port);
    o->setProperty ("multicast", s.multicastWanted);
    o->setProperty ("running", s.running);
    o->setProperty ("socketsOpened", s.socketsOpened);
    o->setProperty ("bound", s.bound);
    o->setProperty ("bindError", ReceiverSnapshot::errorText (s.bindError));
    o->setProperty ("multicastJoined", s.multicastJoined);
    o->setProperty ("multicastError", ReceiverSnapshot::errorText (s.multicastError));

    auto datagrams = object(), bytes = object(), dropped = object();
    for (int k = 0; k < ReceiverSnapshot::kindCount; ++k)
    {
        datagrams.getDynamicObject()->setProperty (ReceiverSnapshot::kindName (k), number (s.datagrams[(size_t) k]));
        bytes.getDynamicObject()->setProperty (ReceiverSnapshot::kindName (k), number (s.bytes[(size_t) k]));
    }
    for (int r = 0; r < ReceiverSnapshot::dropReasonCount; ++r)
        dropped.getDynamicObject()->setProperty (ReceiverSnapshot::dropReasonName (r), number (s.dropped[(size_t) r]));
    o->setProperty ("datagrams", datagrams);
    o->setProperty ("bytes", bytes);
    o->setProperty ("dropped", dropped);

    const bool any = s.totalDatagrams() > 0;
    o->setProperty ("lastDatagramAgoMs", any ? juce::var ((juce::int64) (now - s.lastDatagramTime)) : juce::var());
    o->setProperty ("lastSender", any ? juce::var (s.lastSenderText() + ":" + juce::String (s.lastSenderPort)) : juce::var());
    juce::Array<juce::var> decks;
    for (int n = 1; n <= 32; ++n)
        if ((s.decksSeen & (1u << (n - 1))) != 0)
            decks.add (n);
    o->setProperty ("decksSeen", decks);

    o->setProperty ("hellosSent", number (s.hellosSent));
    o->setProperty ("requestsSent", number (s.requestsSent));
    o->setProperty ("sendFailures", number (s.sendFailures));
    o->setProperty ("transfersInProgress", number (s.transfersInProgress));
    o->setProperty ("transferBytesHeld", number (s.transferBytesHeld));
    o->setProperty ("waveformsStored", number (s.waveformsStored));
    o->setProperty ("transfersEvicted", number (s.transfersEvicted));
    o->setProperty ("refusedBadName", number (s.refusedBadName));
    o->setProperty ("refusedOverCaps", number (s.refusedOverCaps));
    return json;
}

int FeedStatus::arrivalInterface (const ReceiverSnapshot& s, const std::vector<InterfaceAddress>& interfaces)
{
    const auto find = [&] (auto predicate)
    {
        for (size_t i = 0; i < interfaces.size(); ++i)
            if (predicate (interfaces[i]))
                return (int) i;
        return -1;
    };

    if (s.totalDatagrams() == 0)
        return -1;

    // A socket bound to one address receives only what is sent to that address.
    uint32_t bound = 0;
    if (! s.multicastWanted && parseIPv4 (s.listenAddress, bound) && bound != 0)
        return find ([&] (const InterfaceAddress& i) { return i.address == bound; });

    const auto sender = s.lastSenderAddress;
    if (const int own = find ([&] (const InterfaceAddress& i) { return i.address == sender; }); own >= 0)
        return own;
    if (const int network = find ([&] (const InterfaceAddress& i) { return ! i.isLoopback() && i.sameNetwork (sender); }); network >= 0)
        return network;
    if ((sender >> 24) == 127)
        return find ([] (const InterfaceAddress& i) { return i.isLoopback(); });
    return -1;
}

bool FeedStatus::isLocalAddress (const juce::String& listenAddress, const std::vector<InterfaceAddress>& interfaces)
{
    uint32_t address = 0;
    if (listenAddress.isEmpty())
        return true;
    if (! parseIPv4 (listenAddress, address))
        return false;
    return std::any_of (interfaces.begin(), interfaces.end(), [&] (const InterfaceAddress& i) { return i.address == address; });
}
