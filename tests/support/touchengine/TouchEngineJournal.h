#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

/** What the stand-in engine was asked to do, for tests: the calls, the files, the frames, the last value
    set on each input, and every breach of the engine's contract by its caller. */
struct TouchEngineJournal
{
    struct Frame
    {
        int64_t timeValue = 0;
        int32_t timeScale = 0;
        bool discontinuity = false;

        bool operator== (const Frame&) const = default;
    };

    struct FloatBufferValue
    {
        double rate = 0.0;
        uint32_t capacity = 0;
        std::vector<std::string> channelNames;
        std::vector<std::vector<float>> channels;
    };

    using TableValue = std::vector<std::vector<std::string>>; // rows of cells

    std::vector<std::string> calls; // engine call names, in order
    std::vector<std::string> configuredFiles;
    std::vector<Frame> frames;
    std::map<std::string, TableValue> tables;
    std::map<std::string, int> tableSends;
    std::map<std::string, FloatBufferValue> floatBuffers;
    std::map<std::string, int> floatBufferSends;

    /** Calls the engine refused because the caller broke its contract: released or foreign handles, a
        frame started while one is in flight or while not running, values for missing inputs. */
    std::vector<std::string> misuse;

    int liveObjects = 0; // engine handles not yet released, at the time the journal was taken

    int count (const std::string& call) const { return (int) std::count (calls.begin(), calls.end(), call); }
};
