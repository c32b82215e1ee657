#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The page buttons in the settings window's sidebar. One shared instance. */
class SidebarButtonLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    static SidebarButtonLookAndFeel& getInstance();

    SidebarButtonLookAndFeel();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool highlighted, bool down) override;
};
