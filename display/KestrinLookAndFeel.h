#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The settings window's look: dark red buttons, "Enabled"/"Disabled" switches for toggle buttons and a
    flat combo box with up and down arrows. One shared instance. */
class KestrinLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    static KestrinLookAndFeel& getInstance();

    KestrinLookAndFeel();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool buttonDown, int buttonX, int buttonY,
                       int buttonWidth, int buttonHeight, juce::ComboBox&) override;

    /** The switch box of a toggle button of this width and height (exposed for layout checks). */
    static juce::Rectangle<int> switchBoxFor (int width, int height);
};
