#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The numbered output-channel toggles of the settings window. One shared instance. */
class MatrixToggleLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    static MatrixToggleLookAndFeel& getInstance();

    MatrixToggleLookAndFeel();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool highlighted, bool down) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
};
