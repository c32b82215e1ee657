#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/** Turns SIGINT, SIGTERM and SIGHUP into one call on the message thread, so that Ctrl-C, the end of a
    desktop session, `kill` or a service manager quit the program by the same path as closing its
    window, with its whole shutdown. The signal handler only writes a byte to a pipe. One at a time. */
class TerminationSignals final
{
public:
    explicit TerminationSignals (std::function<void()> onTerminate);
    ~TerminationSignals();

private:
    void drain();

    std::function<void()> onTerminate;
    int readEnd = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TerminationSignals)
};
