#include "feed/ReceiverCounters.h"

#include "feed/WireFormat.h"
#include "platform/InterfaceAddresses.h"

#include <cstring>
#include <numeric>

namespace
{
int kindOf (uint8_t typeByte)
{
    switch (typeByte)
    {
        case WireFormat::liveValuesType: return ReceiverSnapshot::liveValues;
        case WireFormat::trackType: return ReceiverSnapshot::track;
        case WireFormat::rawChunkType: return ReceiverSnapshot::rawWaveformChunk;
        case WireFormat::packedChunkType: return ReceiverSnapshot::packedWaveformChunk;
        default: return ReceiverSnapshot::otherType;
    }
}

// strerror_r comes in two kinds: the GNU one returns the text (maybe a static one), the POSIX one fills
// the buffer and returns a status.
[[maybe_unused]] const char* errorMessage (const char* returned, const char*)
{
    return returned;
}

[[maybe_unused]] const char* errorMessage (int, const char* buffer)
{
    return buffer;
}

template <size_t n>
uint64_t sum (const std::array<uint64_t, n>& values)
{
    return std::accumulate (values.begin(), values.end(), uint64_t { 0 });
}

template <typename Atomics, typename Values>
void copy (const Atomics& from, Values& to)
{
    for (size_t i = 0; i < from.size(); ++i)
        to[i] = from[i].load (ReceiverCounters::relaxed);
}
} // namespace

uint64_t ReceiverSnapshot::totalDatagrams() const
{
    return sum (datagrams);
}

uint64_t ReceiverSnapshot::totalBytes() const
{
    return sum (bytes);
}

uint64_t ReceiverSnapshot::totalDropped() const
{
    return sum (dropped);
}

juce::String ReceiverSnapshot::lastSenderText() const
{
    if (totalDatagrams() == 0)
        return {};
    return ipv4Text (lastSenderAddress);
}

juce::String ReceiverSnapshot::errorText (int error)
{
    if (error == 0)
        return {};
    char text[256] {};
    return juce::String::fromUTF8 (errorMessage (::strerror_r (error, text, sizeof (text)), text));
}

const char* ReceiverSnapshot::kindName (int kind)
{
    static const char* const names[] = { "live", "track", "rawChunk", "packedChunk", "other" };
    return kind >= 0 && kind < kindCount ? names[kind] : "";
}

const char* ReceiverSnapshot::dropReasonName (int reason)
{
    static const char* const names[] = { "unknownType", "oversized", "malformed" };
    return reason >= 0 && reason < dropReasonCount ? names[reason] : "";
}

void ReceiverCounters::noteDatagram (uint8_t typeByte, int size, uint32_t time, uint32_t senderAddress, int senderPort) noexcept
{
    const auto kind = (size_t) kindOf (typeByte);
    datagrams[kind].fetch_add (1, relaxed);
    bytes[kind].fetch_add ((uint64_t) size, relaxed);
    lastDatagramTime.store (time, relaxed);
    receivedThisRun.store (true, relaxed);
    lastSender.store (((uint64_t) senderAddress << 16) | (uint16_t) senderPort, relaxed);
}

void ReceiverCounters::noteHandled (uint32_t time) noexcept
{
    lastDeckDataTime.store (time, relaxed);
    deckDataThisRun.store (true, relaxed);
}

void ReceiverCounters::noteSocketOpened (bool isBound, int bindErrorNumber, bool joined, int joinErrorNumber) noexcept
{
    bound.store (isBound, relaxed);
    bindError.store (bindErrorNumber, relaxed);
    multicastJoined.store (joined, relaxed);
    multicastError.store (joinErrorNumber, relaxed);
    socketsOpened.fetch_add (1, relaxed);
}

void ReceiverCounters::noteRunStarted (uint32_t time) noexcept
{
    runStartTime.store (time, relaxed);
    receivedThisRun.store (false, relaxed);
    deckDataThisRun.store (false, relaxed);
}

ReceiverSnapshot ReceiverCounters::snapshot() const
{
    ReceiverSnapshot s;
    s.socketsOpened = socketsOpened.load (relaxed);
    s.bound = bound.load (relaxed);
    s.bindError = bindError.load (relaxed);
    s.multicastJoined = multicastJoined.load (relaxed);
    s.multicastError = multicastError.load (relaxed);

    copy (datagrams, s.datagrams);
    copy (bytes, s.bytes);
    copy (dropped, s.dropped);
    s.runStartTime = runStartTime.load (relaxed);
    s.receivedThisRun = receivedThisRun.load (relaxed);
    s.lastDatagramTime = lastDatagramTime.load (relaxed);
    s.deckDataThisRun = deckDataThisRun.load (relaxed);
    s.lastDeckDataTime = lastDeckDataTime.load (relaxed);
    const auto sender = lastSender.load (relaxed);
    s.lastSenderAddress = (uint32_t) (sender >> 16);
    s.lastSenderPort = (int) (sender & 0xffff);

    s.hellosSent = hellosSent.load (relaxed);
    s.requestsSent = requestsSent.load (relaxed);
    s.sendFailures = sendFailures.load (relaxed);
    s.transfersInProgress = transfersInProgress.load (relaxed);
    s.transferBytesHeld = transferBytesHeld.load (relaxed);
    s.waveformsStored = waveformsStored.load (relaxed);
    s.transfersEvicted = transfersEvicted.load (relaxed);
    s.refusedBadName = refusedBadName.load (relaxed);
    s.refusedOverCaps = refusedOverCaps.load (relaxed);
    return s;
}
