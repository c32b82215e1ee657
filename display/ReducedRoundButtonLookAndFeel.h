#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Small rounded text buttons: "Live", the zoom buttons and "Browse .tox". One shared instance. */
class ReducedRoundButtonLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    static ReducedRoundButtonLookAndFeel& getInstance();

    ReducedRoundButtonLookAndFeel();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool highlighted,
                               bool down) override;
};
