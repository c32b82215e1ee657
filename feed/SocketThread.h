#pragma once

#include "app/Settings.h"
#include "feed/Deck.h"
#include "feed/DeckTable.h"
#include "feed/Meta.h"
#include "feed/ReceiverCounters.h"
#include "feed/WaveformRequests.h"
#include "feed/WaveformTransfers.h"
#include "platform/SocketHandles.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

/** The receiver: listens for the deck server's datagrams, decodes them into the shared deck tables,
    says hello to the server and reopens its socket when the server falls silent.

    The owner touches it only from the message thread, and replaces the settings only while the thread
    is stopped. */
class SocketThread final : public juce::Thread
{
public:
    static constexpr int receiveWaitMs = 50;
    static constexpr uint32_t helloIntervalMs = 5000;
    static constexpr uint32_t silenceLimitMs = 2000;

    /** Waveforms are stored in and looked up in the user's cache folder. */
    SocketThread (const Settings& settings, SharedDeckTable<Deck> decks, SharedDeckTable<Meta> metas);
    ~SocketThread() override;

    /** Only while the thread is stopped. */
    void setSettings (const Settings& newSettings);
    const Settings& getSettings() const { return settings; }

    /** Invoked after a waveform file was written, on the cache writer's thread. Set before starting. */
    std::function<void()> onWaveformStored;

    /** "127.0.0.1" when the listen address is exactly that, else the broadcast address. */
    static juce::String serverAddressFor (const Settings& settings);

    /** How many sockets the thread has opened so far (diagnostics and tests). */
    int getSocketOpenCount() const { return socketOpenCount.load(); }

    /** How many datagrams were dispatched by type byte so far (diagnostics and tests). */
    uint64_t getDatagramCount() const { return datagramCount.load(); }

    /** The counters with the listen settings and the decks seen so far; for the message thread. */
    ReceiverSnapshot getStatusSnapshot() const;
    const ReceiverCounters& getCounters() const { return counters; }

    void run() override;

private:
    /** Opens, binds and prepares a new socket; an unbound socket is returned when binding fails. */
    std::unique_ptr<juce::DatagramSocket> openSocket();
    /** Takes one datagram without waiting: its length, or -1 when none was taken. A datagram addressed
        to neither the listen address nor the group (possible only with multicast on) is taken and
        dropped, reported as 0 bytes. Notes the sender of each datagram taken. */
    int readDatagram (juce::DatagramSocket& socket, uint8_t* buffer);
    /** Receives until exit is asked for or the server falls silent. False when exit was asked for. */
    bool receiveUntilSilent (juce::DatagramSocket& socket, uint8_t* buffer);
    /** False when the datagram was dropped. */
    bool dispatch (const uint8_t* datagram, int size);
    void sendHelloIfPending (juce::DatagramSocket& socket);

    Settings settings;
    SharedDeckTable<Deck> deckTable;
    SharedDeckTable<Meta> metaTable;
    Meta metaScratch; // decoded into and swapped with the table entry, so its storage is reused

    WaveformTransfers transfers;
    WaveformRequests requests;

    bool socketBound = false;
    uint32_t acceptedDestination = 0; // with multicast on: the listen address (network order), 0 = any

    std::atomic<bool> helloPending { false };
    uint32_t lastHelloTime = 0;
    bool helloScheduled = false;

    std::atomic<int> socketOpenCount { 0 };
    std::atomic<uint64_t> datagramCount { 0 };
    ReceiverCounters counters;
    DatagramAddresses lastAddresses; // of the datagram just read

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SocketThread)
};
