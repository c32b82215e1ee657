#pragma once

#include <juce_graphics/juce_graphics.h>

/** The program's sans-serif typeface: "Segoe UI" where it is installed; elsewhere (a typical Linux
    desktop has no Segoe UI) the system's default sans-serif, so that text is never drawn with a font
    that does not exist. */
juce::String uiTypefaceName();
