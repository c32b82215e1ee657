#pragma once

#include <juce_core/juce_core.h>

/** The file of the running program, symbolic links followed, as the kernel knows it. Independent of how
    the program was started: by a full path, by name through PATH, or through a link. Falls back to the
    framework's guess when the kernel's link cannot be read. */
juce::File runningProgramFile();
