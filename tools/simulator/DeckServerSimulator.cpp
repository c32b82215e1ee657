#include "tools/simulator/DeckServerSimulator.h"

#include "feed/WaveformCache.h"
#include "feed/WireFormat.h"
#include "platform/SocketHandles.h"
#include "tools/wire/DatagramWriter.h"

#include <cmath>

namespace
{
constexpr int multicastHops = 1;
constexpr int datagramsPerPass = 8;       // chunk datagrams sent between two looks at the socket
constexpr int queuePassWaitMs = 1;        // wait while chunks are queued, so they go out promptly
constexpr size_t maximumQueued = 20000;   // about 160 MiB of chunks; requests beyond are not served
constexpr double deckPitches[] = { 0.0, 1.5, -2.0, 0.5 };
constexpr float eqBase = 0.5f;

double seconds()
{
    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}
} // namespace

DeckServerSimulator::DeckServerSimulator (const SimulatorOptions& o)
    : juce::Thread ("DeckServerSimulator"), options (o), random (o.seed)
{
    const auto trackCount = (int) syntheticTracks().size();
    for (int d = 0; d < 4; ++d)
    {
        decks[(size_t) d].trackIndex = d % trackCount;
        decks[(size_t) d].pitch = deckPitches[d];
        decks[(size_t) d].playing = ! options.isStopped (d + 1);
        // Start the decks at different places, so that the picture is not four copies of one.
        decks[(size_t) d].position = 20.0 + 37.0 * d;
    }
    nextTrack = 4 % trackCount;
    liveAddress = options.multicast ? juce::String (WireFormat::multicastGroup) : options.target;
}

DeckServerSimulator::~DeckServerSimulator()
{
    stopThread (2000);
}

bool DeckServerSimulator::open (juce::String& error)
{
    socket = std::make_unique<juce::DatagramSocket> (true);
    // No address sharing: a second deck server on the same port must fail here, not steal requests.
    socket->setEnablePortReuse (false);
    makeHandleNonInheritable (socket->getRawSocketHandle());

    if (! socket->bindToPort (options.listenPort, options.listenAddress))
    {
        error = "cannot listen on " + (options.listenAddress.isEmpty() ? juce::String ("*") : options.listenAddress) + ":"
                + juce::String (options.listenPort) + " (is another deck server running?)";
        return false;
    }

    if (options.multicast
        && ! setMulticastSending (socket->getRawSocketHandle(), options.multicastInterface.toRawUTF8(), multicastHops))
    {
        error = "cannot send multicast on the interface " + options.multicastInterface;
        return false;
    }
    return true;
}

DeckServerSimulator::Counters DeckServerSimulator::getCounters() const
{
    return { hellos.load(), requestsServed.load(), tracksLoaded.load(), sent.load(), dropped.load() };
}

const SyntheticTrack& DeckServerSimulator::trackOn (int deck) const
{
    return syntheticTracks()[(size_t) decks[(size_t) (deck - 1)].trackIndex.load()];
}

juce::String DeckServerSimulator::statusLine() const
{
    const auto c = getCounters();
    int playing = 0;
    for (int d = 1; d <= options.decks; ++d)
        playing += options.isStopped (d) ? 0 : 1;

    return "decks " + juce::String (options.decks) + " (" + juce::String (playing) + " playing) | tracks loaded "
           + juce::String (c.tracksLoaded) + " | hellos " + juce::String (c.hellos) + " | requests served "
           + juce::String (c.requestsServed) + " | sent " + juce::String ((juce::int64) c.datagramsSent) + " (dropped "
           + juce::String ((juce::int64) c.datagramsDropped) + ")";
}

void DeckServerSimulator::run()
{
    jassert (socket != nullptr);
    const double start = seconds();
    const double tickSeconds = 1.0 / options.rate;
    double lastAdvance = start, nextTick = start, nextMeta = start;
    double nextTrackChange = start + options.trackIntervalSeconds;

    for (int d = 1; d <= options.decks; ++d)
        ++tracksLoaded;

    while (! threadShouldExit())
    {
        const double now = seconds();
        const bool silent = isSilent (now - start);

        if (now >= nextTick)
        {
            advanceDecks (now - lastAdvance);
            lastAdvance = now;
            sendLiveValues();
            // After a stall, carry on from now rather than sending a burst to catch up.
            nextTick = now - nextTick > 1.0 ? now + tickSeconds : nextTick + tickSeconds;
        }

        if (options.trackIntervalSeconds > 0 && now >= nextTrackChange)
        {
            loadNextTrack();
            nextTrackChange += options.trackIntervalSeconds;
        }

        if (now >= nextMeta)
        {
            for (int d = 1; d <= options.decks; ++d)
                sendTrack (d);
            nextMeta += options.metaRepeatSeconds;
        }

        if (! silent)
            sendQueued();

        const int untilTick = (int) std::ceil ((nextTick - seconds()) * 1000.0);
        receiveRequests (queue.empty() || silent ? juce::jlimit (0, 50, untilTick) : queuePassWaitMs, silent);
    }
}

bool DeckServerSimulator::isSilent (double elapsed) const
{
    return options.silentAtSeconds >= 0 && elapsed >= options.silentAtSeconds
           && elapsed < options.silentAtSeconds + options.silentForSeconds;
}

void DeckServerSimulator::advanceDecks (double elapsed)
{
    for (int d = 0; d < options.decks; ++d)
    {
        auto& deck = decks[(size_t) d];
        if (! deck.playing)
            continue;
        const auto& track = syntheticTracks()[(size_t) deck.trackIndex.load()];
        deck.position += elapsed * (1.0 + deck.pitch / 100.0);
        if (deck.position >= track.lengthSeconds)
            deck.position = std::fmod (deck.position, track.lengthSeconds);
    }
}

void DeckServerSimulator::sendLiveValues()
{
    for (int d = 0; d < options.decks; ++d)
    {
        const auto& deck = decks[(size_t) d];
        const auto& track = syntheticTracks()[(size_t) deck.trackIndex.load()];
        const double beats = deck.position * track.bpm / 60.0;

        Deck values;
        values.deck = d + 1;
        values.pitch = deck.pitch;
        values.position = deck.position;
        values.position2 = std::max (0.0, deck.position - 0.02);
        values.normalizedPosition = deck.position / track.lengthSeconds;
        values.bpm = track.bpm * (1.0 + deck.pitch / 100.0);
        values.length = track.lengthSeconds;
        values.eqLow = eqBase + 0.05f * (float) std::sin (beats / 16.0);
        values.eqMid = eqBase;
        values.eqHigh = eqBase - 0.05f * (float) std::sin (beats / 16.0);
        values.beat = (int32_t) std::fmod (std::floor (beats), 4.0) + 1;
        send ({ encodeDeckDatagram (values), liveAddress, options.targetPort });
    }
}

void DeckServerSimulator::sendTrack (int deck)
{
    const auto& track = trackOn (deck);
    send ({ encodeMetaDatagram ({ deck, track.title, track.artist, track.album, track.filePath }), liveAddress,
            options.targetPort });
}

void DeckServerSimulator::loadNextTrack()
{
    const int deck = nextDeckToChange % options.decks + 1;
    nextDeckToChange = (nextDeckToChange + 1) % options.decks;

    auto& state = decks[(size_t) (deck - 1)];
    state.trackIndex = nextTrack;
    state.position = 0.0;
    nextTrack = (nextTrack + 1) % (int) syntheticTracks().size();
    ++tracksLoaded;
    sendTrack (deck);
}

void DeckServerSimulator::receiveRequests (int waitMs, bool silent)
{
    if (socket->waitUntilReady (true, std::max (0, waitMs)) <= 0)
        return;

    uint8_t buffer[16];
    juce::String address;
    int port = 0;
    // Everything queued is read now; a silent server reads and ignores.
    for (int n = socket->read (buffer, sizeof (buffer), false, address, port); n > 0;
         n = socket->read (buffer, sizeof (buffer), false, address, port))
    {
        if (silent)
            continue;
        if (n == 1 && buffer[0] == WireFormat::helloType)
        {
            // A viewer has just (re)opened its socket: tell it the tracks at once.
            ++hellos;
            for (int d = 1; d <= options.decks; ++d)
                sendTrack (d);
        }
        else if (n == 2 && buffer[0] == WireFormat::requestType && buffer[1] >= 1 && buffer[1] <= options.decks)
            queueWaveform (buffer[1], address, port);
    }
}

void DeckServerSimulator::queueWaveform (int deck, const juce::String& address, int port)
{
    if (queue.size() > maximumQueued)
        return;

    const auto& track = trackOn (deck);
    const auto file = synthesiseWaveformFile (track, options.pairsPerPoint, options.pointsPerSecond);
    const auto name = waveformKey (track.title).toStdString();
    const auto chunks = options.packedChunks ? encodePackedChunks (name, file, (size_t) options.chunkSize)
                                             : encodeRawChunks (name, file, (size_t) options.chunkSize);
    for (const auto& chunk : chunks)
        queue.push_back ({ chunk, address, port });
    ++requestsServed;
}

void DeckServerSimulator::sendQueued()
{
    for (int i = 0; i < datagramsPerPass && ! queue.empty(); ++i)
    {
        send (std::move (queue.front()));
        queue.pop_front();
    }
}

void DeckServerSimulator::send (Outgoing datagram)
{
    if (options.dropShare > 0 && unit (random) < options.dropShare)
    {
        ++dropped;
        return;
    }

    if (! heldBack && options.reorderShare > 0 && unit (random) < options.reorderShare)
    {
        heldBack = std::move (datagram);
        return;
    }

    sendNow (datagram);
    if (options.duplicateShare > 0 && unit (random) < options.duplicateShare)
        sendNow (datagram);

    if (heldBack)
    {
        sendNow (*heldBack);
        heldBack.reset();
    }
}

void DeckServerSimulator::sendNow (const Outgoing& datagram)
{
    socket->write (datagram.address, datagram.port, datagram.bytes.data(), (int) datagram.bytes.size());
    ++sent;
}
