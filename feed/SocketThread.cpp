#include "feed/SocketThread.h"

#include "feed/CacheFileWriter.h"
#include "feed/DeckMessages.h"
#include "feed/WaveformCache.h"
#include "feed/WireFormat.h"
#include "platform/SocketHandles.h"

#include <cerrno>
#include <vector>

namespace
{
const char* const loopbackAddress = "127.0.0.1";
const char* const broadcastAddress = "255.255.255.255";
constexpr int stopTimeoutMs = 2000;

uint32_t now()
{
    return juce::Time::getMillisecondCounter();
}
} // namespace

SocketThread::SocketThread (const Settings& initialSettings, SharedDeckTable<Deck> decks, SharedDeckTable<Meta> metas)
    : juce::Thread ("SocketThread"), settings (initialSettings), deckTable (std::move (decks)),
      metaTable (std::move (metas)), transfers (waveformCacheFolder(), {}, std::make_unique<CacheFileWriter>()),
      requests (transfers.getCacheFolder())
{
    jassert (deckTable != nullptr && metaTable != nullptr);
    requests.isUnavailable = [this] (const juce::String& key) { return transfers.isUnavailable (key); };
    transfers.setCounters (&counters);
    transfers.onStored = [this]
    {
        ReceiverCounters::increment (counters.waveformsStored);
        if (onWaveformStored)
            onWaveformStored();
    };
}

SocketThread::~SocketThread()
{
    stopThread (stopTimeoutMs);
}

void SocketThread::setSettings (const Settings& newSettings)
{
    jassert (! isThreadRunning());
    settings = newSettings;
}

juce::String SocketThread::serverAddressFor (const Settings& s)
{
    return s.ipAddress == loopbackAddress ? loopbackAddress : broadcastAddress;
}

std::unique_ptr<juce::DatagramSocket> SocketThread::openSocket()
{
    auto socket = std::make_unique<juce::DatagramSocket> (true);
    makeHandleNonInheritable (socket->getRawSocketHandle());

    // Linux delivers group datagrams only to sockets bound to the group or to any address, so with
    // multicast on the socket binds to any address and joins on the listen address's interface.
    // Such a socket also hears datagrams sent to every other address of the machine: only those sent to
    // the listen address or to the group are taken, by the destination the system reports per datagram.
    const auto bindAddress = settings.listenMulticast ? juce::String() : settings.ipAddress;
    errno = 0;
    socketBound = socket->bindToPort (settings.port, bindAddress);
    const int bindError = socketBound ? 0 : errno; // the port taken, an address not of this machine, ...
    acceptedDestination = 0;

    bool joined = false;
    int joinError = 0;
    if (socketBound && settings.listenMulticast)
    {
        joined = joinMulticastGroup (socket->getRawSocketHandle(), WireFormat::multicastGroup,
                                     settings.ipAddress.toRawUTF8());
        joinError = joined ? 0 : errno;
        reportDestinationAddresses (socket->getRawSocketHandle());
        if (settings.ipAddress.isNotEmpty())
            acceptedDestination = parseIPv4Address (settings.ipAddress.toRawUTF8());
    }

    counters.noteSocketOpened (socketBound, bindError, joined, joinError);
    socketOpenCount.fetch_add (1);
    return socket;
}

void SocketThread::run()
{
    // One byte more than the largest datagram, so that a longer one can be told apart and dropped.
    std::vector<uint8_t> buffer ((size_t) WireFormat::maximumDatagramSize + 1);
    counters.noteRunStarted (now());

    while (! threadShouldExit())
    {
        auto socket = openSocket();

        const auto openedAt = now();
        if (! helloScheduled || openedAt - lastHelloTime >= helloIntervalMs)
        {
            lastHelloTime = openedAt;
            helloScheduled = true;
            helloPending = true;
        }

        if (! receiveUntilSilent (*socket, buffer.data()))
            break;
    }
}

bool SocketThread::receiveUntilSilent (juce::DatagramSocket& socket, uint8_t* buffer)
{
    auto lastDatagramTime = now();
    bool received = false;
    const auto serverAddress = serverAddressFor (settings);
    const WaveformRequests::SendFunction sendRequest = [&] (const uint8_t* datagram, int size)
    {
        const bool sent = socket.write (serverAddress, WireFormat::serverPort, datagram, size) == size;
        ReceiverCounters::increment (sent ? counters.requestsSent : counters.sendFailures);
    };

    for (;;)
    {
        if (threadShouldExit())
            return false;

        // A datagram already queued is taken without waiting; only an empty socket is waited on.
        int size = readDatagram (socket, buffer);

        if (size < 0)
        {
            const int ready = socket.waitUntilReady (true, receiveWaitMs);

            if (ready > 0)
                size = readDatagram (socket, buffer);

            // A wait that ends at once without a datagram to take would spin: a socket that cannot be
            // waited on, or an unbound one made readable by answers to the port its hello left from.
            if (size < 0 && ready != 0)
                wait (receiveWaitMs);
        }

        // One clock reading per pass serves the datagram, the request pass and the silence check.
        const auto passTime = now();

        if (size > 0 && size <= WireFormat::maximumDatagramSize)
        {
            received = true;
            lastDatagramTime = passTime;
            counters.noteDatagram (buffer[0], size, passTime, lastAddresses.sender, lastAddresses.senderPort);
            if (dispatch (buffer, size))
                counters.noteHandled (passTime);
        }
        else if (size > WireFormat::maximumDatagramSize)
        {
            counters.noteDatagram (buffer[0], size, passTime, lastAddresses.sender, lastAddresses.senderPort);
            counters.noteDropped (ReceiverSnapshot::oversized);
        }

        sendHelloIfPending (socket);
        requests.requestMissingWaveforms (passTime, *metaTable, sendRequest);

        if (received && passTime - lastDatagramTime > silenceLimitMs)
            return true;
    }
}

bool SocketThread::dispatch (const uint8_t* datagram, int size)
{
    const auto* payload = datagram + 1;
    const auto payloadSize = (size_t) size - 1;
    bool handled = true;

    switch (datagram[0])
    {
        case WireFormat::liveValuesType: handled = handleDeckMessage (payload, payloadSize, *deckTable); break;
        case WireFormat::trackType: handled = handleMetaMessage (payload, payloadSize, *metaTable, metaScratch); break;
        case WireFormat::rawChunkType:
        case WireFormat::packedChunkType:
        {
            // The transfer table counts what it drops and refuses; such a chunk is not deck data.
            const auto rejectedBefore = counters.waveformChunksRejected();
            if (datagram[0] == WireFormat::rawChunkType)
                transfers.handleRawWaveformChunk (datagram, (size_t) size);
            else
                transfers.handlePackedWaveformChunk (payload, payloadSize);
            counters.transfersInProgress.store (transfers.transfersInProgress(), ReceiverCounters::relaxed);
            counters.transferBytesHeld.store (transfers.bytesHeld(), ReceiverCounters::relaxed);
            datagramCount.fetch_add (1);
            return counters.waveformChunksRejected() == rejectedBefore;
        }
        default: counters.noteDropped (ReceiverSnapshot::unknownType); return false;
    }

    if (! handled)
        counters.noteDropped (ReceiverSnapshot::malformed);

    datagramCount.fetch_add (1);
    return handled;
}

int SocketThread::readDatagram (juce::DatagramSocket& socket, uint8_t* buffer)
{
    // An unbound socket reads nothing, as the framework's read: what reaches the port it got by sending
    // is not the server's.
    if (! socketBound)
        return -1;

    const int size = ::readDatagram (socket.getRawSocketHandle(), buffer, WireFormat::maximumDatagramSize + 1,
                                     lastAddresses);
    if (size == 0)
        counters.noteDropped (ReceiverSnapshot::malformed); // an empty datagram carries not even a type
    if (size <= 0 || ! settings.listenMulticast || settings.ipAddress.isEmpty())
        return size;

    static const uint32_t group = parseIPv4Address (WireFormat::multicastGroup);
    const auto to = lastAddresses.destination;
    return to == group || (acceptedDestination != 0 && to == acceptedDestination) ? size : 0;
}

ReceiverSnapshot SocketThread::getStatusSnapshot() const
{
    auto s = counters.snapshot();
    s.listenAddress = settings.ipAddress;
    s.port = settings.port;
    s.multicastWanted = settings.listenMulticast;
    s.running = isThreadRunning();

    Meta meta;
    for (int k = 0; k < DeckTable<Deck>::deckCount; ++k)
    {
        metaTable->read (k, meta);
        if (deckTable->read (k).deck != 0 || meta.deck != 0)
            s.decksSeen |= 1u << k;
    }
    return s;
}

void SocketThread::sendHelloIfPending (juce::DatagramSocket& socket)
{
    if (! helloPending.exchange (false))
        return;

    const uint8_t hello = WireFormat::helloType;
    const bool sent = socket.write (serverAddressFor (settings), WireFormat::serverPort, &hello, 1) == 1;
    ReceiverCounters::increment (sent ? counters.hellosSent : counters.sendFailures);
}
