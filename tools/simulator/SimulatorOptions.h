#pragma once

#include "feed/WireFormat.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/** How the deck-server simulator runs; every field has the default a user gets without options. */
struct SimulatorOptions
{
    juce::String target { "127.0.0.1" };   // where deck datagrams go
    int targetPort = 3650;                 // the viewer's listen port
    bool multicast = false;                // send to the multicast group instead of the target
    juce::String multicastInterface { "127.0.0.1" }; // keeps multicast on this machine unless changed
    juce::String listenAddress;            // empty: every local address (broadcast requests arrive too)
    int listenPort = WireFormat::serverPort; // where the viewer sends hellos and requests
    double rate = 30.0;                    // live-value datagrams per second per deck
    int decks = 4;
    std::vector<int> stopped;              // decks that are loaded but not playing
    bool packedChunks = false;             // type 5 instead of type 3
    int chunkSize = (int) WireFormat::maximumRawChunkData; // data bytes per chunk
    int pairsPerPoint = 2;                 // C of the synthetic waveform files
    double pointsPerSecond = 150.0;        // waveform points per second of track
    double trackIntervalSeconds = 30.0;    // a new track on one deck this often; 0: never
    double metaRepeatSeconds = 5.0;        // the tracks are sent again this often
    double dropShare = 0.0;                // share of outgoing datagrams dropped
    double duplicateShare = 0.0;           // ... sent twice
    double reorderShare = 0.0;             // ... held back behind the next one
    double silentAtSeconds = -1.0;         // go silent this long after start (negative: never)
    double silentForSeconds = 0.0;         // ... for this long
    uint32_t seed = 1;
    bool quiet = false;                    // no status line

    bool isStopped (int deck) const;
};

/** The result of reading a command line: options, or the text of what was wrong. */
struct ParsedSimulatorOptions
{
    std::optional<SimulatorOptions> options;
    bool helpRequested = false;
    juce::String error;
};

ParsedSimulatorOptions parseSimulatorOptions (const juce::StringArray& arguments);

/** The text of --help. */
juce::String simulatorHelpText();
