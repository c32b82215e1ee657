#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Publishes a window's resize limits (its constrainer's minimum and maximum size) in the size hints
    that the window manager reads, so that its own resizing and maximising keep them too. The framework
    replaces those hints with position and size alone whenever it moves the window, so this is called
    after every move or resize. Does nothing for a window that is not on the desktop. */
void publishWindowSizeLimits (juce::ResizableWindow& window);
