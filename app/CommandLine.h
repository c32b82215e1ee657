#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** What the program prints and returns for a command line it answers by itself. */
struct CommandLineAnswer
{
    juce::String text;
    int exitStatus = 0;
};

/** "--help" (or "-h") and "--version" are answered without starting the program, so they need no
    display; any other arguments are ignored and the program starts as usual (empty result). */
std::optional<CommandLineAnswer> answerCommandLine (const juce::StringArray& arguments);
