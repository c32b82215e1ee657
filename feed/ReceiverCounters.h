#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>

/** A copy of the receiver's counters taken at one moment, plus what the receiver was told to listen on.
    A plain value for the message thread, the status line and scripts. */
struct ReceiverSnapshot
{
    /** Datagram kinds by type byte: 1, 2, 3, 5, anything else. */
    enum Kind
    {
        liveValues,
        track,
        rawWaveformChunk,
        packedWaveformChunk,
        otherType,
        kindCount
    };

    /** Why a datagram was dropped. */
    enum DropReason
    {
        unknownType,
        oversized,
        malformed,
        dropReasonCount
    };

    // What the receiver listens on (its settings).
    juce::String listenAddress; // empty: every local address
    int port = 0;
    bool multicastWanted = false;

    // The current socket.
    bool running = false;
    int socketsOpened = 0;
    bool bound = false;
    int bindError = 0; // the system's error number of the last failed bind, 0 when it succeeded
    bool multicastJoined = false;
    int multicastError = 0;

    // Traffic since the receiver was made.
    std::array<uint64_t, kindCount> datagrams {};
    std::array<uint64_t, kindCount> bytes {};
    std::array<uint64_t, dropReasonCount> dropped {};
    uint32_t runStartTime = 0;      // millisecond counter when the thread last started
    bool receivedThisRun = false;   // any datagram since then
    uint32_t lastDatagramTime = 0;  // millisecond counter, valid once something was received
    bool deckDataThisRun = false;   // a datagram that was handled (not dropped) since the start
    uint32_t lastDeckDataTime = 0;
    uint32_t lastSenderAddress = 0; // IPv4, host byte order
    int lastSenderPort = 0;
    uint32_t decksSeen = 0; // bit n - 1 set: deck n has sent live values or a track

    // Outgoing datagrams and waveforms.
    uint64_t hellosSent = 0;
    uint64_t requestsSent = 0;
    uint64_t sendFailures = 0;
    uint64_t transfersInProgress = 0;
    uint64_t transferBytesHeld = 0;
    uint64_t waveformsStored = 0;
    uint64_t transfersEvicted = 0;
    uint64_t refusedBadName = 0;
    uint64_t refusedOverCaps = 0;

    uint64_t totalDatagrams() const;
    uint64_t totalBytes() const;
    uint64_t totalDropped() const;
    /** The last sender's address as dotted text (empty when nothing was received yet). */
    juce::String lastSenderText() const;
    /** The system's text for an error number ("Address already in use"). */
    static juce::String errorText (int error);
    static const char* kindName (int kind);
    static const char* dropReasonName (int reason);
};

/** The receiver's counters: written by the receiver thread with relaxed atomic operations (nothing but
    increments and stores on its path), read by the message thread through snapshot(). Each value is
    whole on its own; a snapshot may mix values a few datagrams apart, which diagnostics do not mind. */
struct ReceiverCounters final
{
    using Counter = std::atomic<uint64_t>;
    static constexpr auto relaxed = std::memory_order_relaxed;

    /** One datagram read off the socket, before it is handled. */
    void noteDatagram (uint8_t typeByte, int size, uint32_t time, uint32_t senderAddress, int senderPort) noexcept;
    /** A datagram that was handled: it counts as deck-server data for the status. */
    void noteHandled (uint32_t time) noexcept;
    void noteDropped (ReceiverSnapshot::DropReason reason) noexcept { dropped[(size_t) reason].fetch_add (1, relaxed); }
    void noteSocketOpened (bool bound, int bindError, bool multicastJoined, int multicastError) noexcept;
    void noteRunStarted (uint32_t time) noexcept;
    static void increment (Counter& c) noexcept { c.fetch_add (1, relaxed); }
    /** Waveform chunks found malformed or refused so far (with other malformed datagrams). */
    uint64_t waveformChunksRejected() const noexcept
    {
        return dropped[ReceiverSnapshot::malformed].load (relaxed) + refusedBadName.load (relaxed) + refusedOverCaps.load (relaxed);
    }

    /** Copies every counter; the listen fields and the decks seen are left for the owner to fill. */
    ReceiverSnapshot snapshot() const;

    std::array<Counter, ReceiverSnapshot::kindCount> datagrams {};
    std::array<Counter, ReceiverSnapshot::kindCount> bytes {};
    std::array<Counter, ReceiverSnapshot::dropReasonCount> dropped {};
    std::atomic<uint32_t> runStartTime { 0 };
    std::atomic<bool> receivedThisRun { false };
    std::atomic<uint32_t> lastDatagramTime { 0 };
    std::atomic<bool> deckDataThisRun { false };
    std::atomic<uint32_t> lastDeckDataTime { 0 };
    std::atomic<uint64_t> lastSender { 0 }; // address << 16 | port, so the two are always seen together

    std::atomic<int> socketsOpened { 0 };
    std::atomic<bool> bound { false };
    std::atomic<int> bindError { 0 };
    std::atomic<bool> multicastJoined { false };
    std::atomic<int> multicastError { 0 };

    Counter hellosSent { 0 };
    Counter requestsSent { 0 };
    Counter sendFailures { 0 };
    Counter transfersInProgress { 0 };
    Counter transferBytesHeld { 0 };
    Counter waveformsStored { 0 };
    Counter transfersEvicted { 0 };
    Counter refusedBadName { 0 };
    Counter refusedOverCaps { 0 };
};
