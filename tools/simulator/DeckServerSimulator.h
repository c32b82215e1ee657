#pragma once

#include "tools/simulator/SimulatorOptions.h"
#include "tools/simulator/SyntheticTracks.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <random>

/** Plays the deck server: live values and tracks for up to four decks, answers to hellos and waveform
    requests, and network faults on demand. Runs on its own thread; the counters may be read from any
    thread. */
class DeckServerSimulator final : public juce::Thread
{
public:
    explicit DeckServerSimulator (const SimulatorOptions& options);
    ~DeckServerSimulator() override;

    /** Binds the listening socket; call before startThread. False with a message when it cannot. */
    bool open (juce::String& error);

    /** What the simulator has done so far. */
    struct Counters
    {
        int hellos = 0;
        int requestsServed = 0;
        int tracksLoaded = 0;
        uint64_t datagramsSent = 0;
        uint64_t datagramsDropped = 0;
    };
    Counters getCounters() const;

    /** The built-in track now on the deck (1 to 4). */
    const SyntheticTrack& trackOn (int deck) const;

    /** One line for the terminal. */
    juce::String statusLine() const;

    void run() override;

private:
    struct DeckState
    {
        std::atomic<int> trackIndex { 0 };
        double position = 0.0; // seconds into the track
        double pitch = 0.0;    // percent
        bool playing = true;
    };

    struct Outgoing
    {
        std::vector<uint8_t> bytes;
        juce::String address;
        int port = 0;
    };

    void advanceDecks (double seconds);
    void sendLiveValues();
    void sendTrack (int deck);
    void loadNextTrack();
    void receiveRequests (int waitMs, bool silent);
    void queueWaveform (int deck, const juce::String& address, int port);
    void sendQueued();
    /** Sends through the fault model: drop, duplicate, hold back behind the next one. */
    void send (Outgoing datagram);
    void sendNow (const Outgoing& datagram);
    bool isSilent (double elapsedSeconds) const;

    SimulatorOptions options;
    std::unique_ptr<juce::DatagramSocket> socket;
    std::array<DeckState, 4> decks;
    int nextTrack = 0;
    int nextDeckToChange = 0;
    std::deque<Outgoing> queue;
    std::optional<Outgoing> heldBack;
    std::mt19937 random;
    std::uniform_real_distribution<double> unit { 0.0, 1.0 };
    juce::String liveAddress;

    std::atomic<int> hellos { 0 }, requestsServed { 0 }, tracksLoaded { 0 };
    std::atomic<uint64_t> sent { 0 }, dropped { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeckServerSimulator)
};
