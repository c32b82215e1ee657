#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Runs a shell command and returns its output, trimmed. */
juce::String runShellCommand (const juce::String& command);

/** The X window id of the program's window (xdotool), empty until it is mapped. */
juce::String programWindowId();

/** x, y, width and height of the program's window on the screen (xdotool), empty until it is mapped. */
juce::Rectangle<int> programWindowGeometry();

/** Where a deck panel's Live button is on the screen, for a window at the start size of 1200 by 900. */
juce::Point<int> liveButtonPosition (juce::Rectangle<int> window, int deckNumber);
