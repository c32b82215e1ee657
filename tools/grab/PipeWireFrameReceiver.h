#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** Looks at the user's running PipeWire from outside: lists the video nodes our program publishes and
    takes a frame from one, so that a user can check the stream without a video tool. Blocking calls,
    each with its own connection; any thread. */
class PipeWireFrameReceiver final
{
public:
    struct Node
    {
        uint32_t id = 0;
        juce::String name, description, mediaClass;
    };

    /** The objects of one interface type (e.g. PW_TYPE_INTERFACE_Node; nullptr: all, each with its
        "object.type") with their properties; empty when no daemon answers within the time. */
    static std::vector<juce::StringPairArray> listObjects (const char* interfaceType, int timeoutMs = 2000);

    /** Our video nodes (made by a client with PipeWireVideo's application name), sorted by name. */
    static std::vector<Node> listNodes (int timeoutMs = 2000);

    /** Links a consumer to the node (through the session manager) and returns its next frame, or an
        invalid image with the reason in error. */
    static juce::Image grabFrame (const juce::String& nodeName, int timeoutMs, juce::String& error);
};
