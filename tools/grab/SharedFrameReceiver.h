#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

/** Reads pictures that senders on this machine publish through our texture sharing. */
class SharedFrameReceiver final
{
public:
    /** The names of the senders present now (those whose process is still running). */
    static juce::StringArray listSenders();

    /** The latest complete frame of the sender, or an invalid image when there is none (no such sender,
        nothing published yet, or a malformed object). frameNumber, when given, gets the frame's number. */
    static juce::Image readLatestFrame (const juce::String& senderName, uint64_t* frameNumber = nullptr);
};
