// kestrin-simulator: the deck server for demos, end-to-end tests and checking a network set-up.
#include "feed/WireFormat.h"
#include "tools/simulator/DeckServerSimulator.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace
{
std::atomic<bool> quitRequested { false };
constexpr int statusIntervalMs = 500;

void requestQuit (int)
{
    quitRequested = true;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    const auto parsed = parseSimulatorOptions (arguments);
    if (parsed.helpRequested)
    {
        std::fputs (simulatorHelpText().toRawUTF8(), stdout);
        return 0;
    }
    if (! parsed.options)
    {
        std::fprintf (stderr, "kestrin-simulator: %s\n", parsed.error.toRawUTF8());
        return 2;
    }

    const auto& options = *parsed.options;
    DeckServerSimulator simulator (options);
    juce::String error;
    if (! simulator.open (error))
    {
        std::fprintf (stderr, "kestrin-simulator: %s\n", error.toRawUTF8());
        return 1;
    }

    std::signal (SIGINT, requestQuit);
    std::signal (SIGTERM, requestQuit);
    std::printf ("kestrin-simulator: sending to %s:%d, listening on %s:%d (Ctrl-C stops)\n",
                 options.multicast ? WireFormat::multicastGroup : options.target.toRawUTF8(), options.targetPort,
                 options.listenAddress.isEmpty() ? "*" : options.listenAddress.toRawUTF8(), options.listenPort);
    std::fflush (stdout);
    simulator.startThread();

    const bool toTerminal = ::isatty (STDOUT_FILENO) != 0;
    while (! quitRequested)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (statusIntervalMs));
        if (! options.quiet && toTerminal)
        {
            std::printf ("\r%s ", simulator.statusLine().toRawUTF8());
            std::fflush (stdout);
        }
    }

    simulator.stopThread (2000);
    if (! options.quiet)
        std::printf ("%s%s\n", toTerminal ? "\n" : "", simulator.statusLine().toRawUTF8());
    return 0;
}
