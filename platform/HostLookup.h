#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

/** Looks up the IPv4 address of a host name off the calling thread, so a slow name service never
    stalls it. One lookup runs at a time on a worker of its own; asking for another name while one runs
    queues only the newest, and a result that a newer request has made stale is dropped. The worker
    keeps its state alive by itself, so destroying the lookup never waits for a name service. */
class HostLookup final
{
public:
    struct Result
    {
        juce::String host;
        /** Dotted IPv4 text; empty when the name could not be resolved. */
        juce::String address;
    };

    HostLookup();
    ~HostLookup();

    /** Starts looking up the name, replacing any earlier request. */
    void request (const juce::String& host);

    /** Forgets the current request: its result, when it comes, is dropped. */
    void cancel();

    /** The result of the current request, once, when it has come. */
    std::optional<Result> takeResult();

    /** Blocking lookup of the name's first IPv4 address; empty when there is none. */
    static juce::String resolve (const juce::String& host);

private:
    struct State;
    std::shared_ptr<State> state;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostLookup)
};
