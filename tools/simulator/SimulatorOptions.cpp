#include "tools/simulator/SimulatorOptions.h"

#include <algorithm>

namespace
{
constexpr int maximumChunkData = (int) WireFormat::maximumRawChunkData;
constexpr int maximumPackedData = 8000; // leaves room for the MessagePack map around the data

bool parseNumber (const juce::String& text, double minimum, double maximum, double& out)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.-+eE"))
        return false;
    out = trimmed.getDoubleValue();
    return out >= minimum && out <= maximum;
}

/** A share given as 0.1 or as 10%. */
bool parseShare (const juce::String& text, double& out)
{
    if (text.trim().endsWithChar ('%'))
    {
        if (! parseNumber (text.trim().dropLastCharacters (1), 0.0, 100.0, out))
            return false;
        out /= 100.0;
        return true;
    }
    return parseNumber (text, 0.0, 1.0, out);
}

bool parseAddress (const juce::String& text)
{
    juce::StringArray parts;
    parts.addTokens (text, ".", "");
    return parts.size() == 4 && std::all_of (parts.begin(), parts.end(), [] (const juce::String& p)
                                             { return p.isNotEmpty() && p.containsOnly ("0123456789") && p.length() <= 3 && p.getIntValue() <= 255; });
}
} // namespace

bool SimulatorOptions::isStopped (int deck) const
{
    return std::find (stopped.begin(), stopped.end(), deck) != stopped.end();
}

juce::String simulatorHelpText()
{
    const juce::String text = R"(kestrin-simulator: plays the deck server for KestrinViewerLite.

Sends live values and tracks for up to four decks, answers the viewer's hello
and waveform requests with synthetic waveforms, and can make the network worse
on purpose to test the viewer.

Usage: kestrin-simulator [options]

Where datagrams go:
  --target ADDRESS        viewer address (default 127.0.0.1)
  --port N                viewer port (default 3650)
  --multicast             send to the group {group} instead of --target
  --multicast-interface A interface for multicast (default 127.0.0.1, this machine only)
  --listen ADDRESS        address for hellos and requests (default: every local address)
  --listen-port N         port for hellos and requests (default {serverPort})

What is sent:
  --rate N                live-value datagrams per second per deck (default 30)
  --decks N               number of decks, 1 to 4 (default 4)
  --stopped LIST          decks loaded but not playing, for example 3,4
  --track-interval S      load a new track on one deck every S seconds (default 30, 0: never)
  --chunks raw|packed     waveform chunk form: raw (type 3) or MessagePack (type 5) (default raw)
  --chunk-size N          data bytes per chunk (default and maximum {rawData} raw, {packedData} packed)
  --pairs 1|2             value pairs per waveform point (default 2)
  --points-per-second N   waveform points per second of track (default 150)

Network faults (a share is 0.1 or 10%):
  --drop SHARE            drop this share of outgoing datagrams
  --duplicate SHARE       send this share twice
  --reorder SHARE         hold this share back behind the next datagram
  --silent-at S           go silent S seconds after start ...
  --silent-for S          ... for S seconds (default 5 when --silent-at is given)

Other:
  --seed N                seed of the fault randomness (default 1)
  --quiet                 no status line
  --help                  this text

Stop with Ctrl-C.
)";
    return text.replace ("{group}", WireFormat::multicastGroup)
        .replace ("{serverPort}", juce::String (WireFormat::serverPort))
        .replace ("{rawData}", juce::String (maximumChunkData))
        .replace ("{packedData}", juce::String (maximumPackedData));
}

ParsedSimulatorOptions parseSimulatorOptions (const juce::StringArray& arguments)
{
    ParsedSimulatorOptions result;
    SimulatorOptions o;
    bool silentForGiven = false;

    auto fail = [&result] (const juce::String& message)
    {
        result.error = message;
        return result;
    };

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& name = arguments[i];

        if (name == "--help" || name == "-h")
        {
            result.helpRequested = true;
            return result;
        }
        if (name == "--multicast")
        {
            o.multicast = true;
            continue;
        }
        if (name == "--quiet")
        {
            o.quiet = true;
            continue;
        }

        if (! name.startsWith ("--"))
            return fail ("unexpected argument \"" + name + "\"");
        if (i + 1 >= arguments.size())
            return fail (name + " needs a value");

        const auto value = arguments[++i];
        double number = 0.0;
        auto numberIn = [&] (double minimum, double maximum)
        {
            return parseNumber (value, minimum, maximum, number);
        };
        auto wholeIn = [&] (double minimum, double maximum)
        {
            return numberIn (minimum, maximum) && number == (double) (int64_t) number;
        };
        const auto badValue = name + ": \"" + value + "\" is not ";

        if (name == "--target" || name == "--listen" || name == "--multicast-interface")
        {
            if (! parseAddress (value) && ! (name == "--listen" && value.isEmpty()))
                return fail (badValue + "an IPv4 address");
            (name == "--target" ? o.target : name == "--listen" ? o.listenAddress : o.multicastInterface) = value;
        }
        else if (name == "--port" || name == "--listen-port")
        {
            if (! wholeIn (1, 65535))
                return fail (badValue + "a port from 1 to 65535");
            (name == "--port" ? o.targetPort : o.listenPort) = (int) number;
        }
        else if (name == "--rate")
        {
            if (! numberIn (0.1, 1000))
                return fail (badValue + "a rate from 0.1 to 1000 per second");
            o.rate = number;
        }
        else if (name == "--decks")
        {
            if (! wholeIn (1, 4))
                return fail (badValue + "a deck count from 1 to 4");
            o.decks = (int) number;
        }
        else if (name == "--stopped")
        {
            o.stopped.clear();
            juce::StringArray decks;
            decks.addTokens (value, ",", "");
            for (const auto& d : decks)
            {
                if (! parseNumber (d, 1, 4, number) || number != (double) (int) number)
                    return fail (badValue + "a list of deck numbers from 1 to 4");
                o.stopped.push_back ((int) number);
            }
        }
        else if (name == "--track-interval" || name == "--silent-at" || name == "--silent-for")
        {
            if (! numberIn (0, 86400))
                return fail (badValue + "a number of seconds from 0 to 86400");
            if (name == "--track-interval")
                o.trackIntervalSeconds = number;
            else if (name == "--silent-at")
                o.silentAtSeconds = number;
            else
                o.silentForSeconds = number, silentForGiven = true;
        }
        else if (name == "--chunks")
        {
            if (value != "raw" && value != "packed")
                return fail (badValue + "raw or packed");
            o.packedChunks = value == "packed";
        }
        else if (name == "--chunk-size")
        {
            if (! wholeIn (1, maximumChunkData))
                return fail (badValue + "a chunk size from 1 to " + juce::String (maximumChunkData));
            o.chunkSize = (int) number;
        }
        else if (name == "--pairs")
        {
            if (! wholeIn (1, 2))
                return fail (badValue + "1 or 2");
            o.pairsPerPoint = (int) number;
        }
        else if (name == "--points-per-second")
        {
            if (! numberIn (1, 2000))
                return fail (badValue + "a number from 1 to 2000");
            o.pointsPerSecond = number;
        }
        else if (name == "--drop" || name == "--duplicate" || name == "--reorder")
        {
            if (! parseShare (value, number))
                return fail (badValue + "a share from 0 to 1 (or 0% to 100%)");
            (name == "--drop" ? o.dropShare : name == "--duplicate" ? o.duplicateShare : o.reorderShare) = number;
        }
        else if (name == "--seed")
        {
            if (! wholeIn (0, 4294967295.0))
                return fail (badValue + "a whole number");
            o.seed = (uint32_t) number;
        }
        else
        {
            return fail ("unknown option " + name + " (see --help)");
        }
    }

    if (o.packedChunks)
        o.chunkSize = std::min (o.chunkSize, maximumPackedData);
    if (o.silentAtSeconds >= 0 && ! silentForGiven)
        o.silentForSeconds = 5.0;

    result.options = o;
    return result;
}
