#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Runs a shell command and returns its output, trimmed. */
juce::String runShellCommand (const juce::String& command);

/** The X window id of the first mapped window with exactly this title (xdotool), empty until there is one. */
juce::String windowIdByTitle (const juce::String& title);

/** x, y, width and height of the window's content on the screen (xdotool), empty when there is no such window. */
juce::Rectangle<int> windowGeometry (const juce::String& windowId);

/** The X window id of the program's window (xdotool), empty until it is mapped. */
juce::String programWindowId();

/** x, y, width and height of the program's window on the screen (xdotool), empty until it is mapped. */
juce::Rectangle<int> programWindowGeometry();

/** The program's window geometry once it is mapped, waiting up to ten seconds; empty if it never is. */
juce::Rectangle<int> waitForProgramWindow();

/** Moves the pointer to the point on the screen and clicks the left button there (xdotool). */
void clickAt (juce::Point<int> point);

/** Where a deck panel's Live button is on the screen, for a window at the start size of 1200 by 900. */
juce::Point<int> liveButtonPosition (juce::Rectangle<int> window, int deckNumber);
