#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** A square button drawing a vector icon; used for the settings cog. A click counts only when the mouse
    is released inside the button, so dragging off it cancels. */
class IconButton final : public juce::Component
{
public:
    IconButton() = default;

    std::function<void()> onClick;

    /** Replaces the icon; its opaque black parts are drawn in the icon colour. */
    void setIcon (std::unique_ptr<juce::Drawable> newIcon);

    /** Where the icon is drawn: the button inset by 15 % of its width on every side. */
    juce::Rectangle<int> getIconArea() const;

    bool isPressed() const { return pressed; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    std::unique_ptr<juce::Drawable> icon;
    bool pressed = false;
    juce::Colour backgroundColour { 0xff1f1f1f };
    juce::Colour borderColour { 0xff646464 };
    juce::Colour iconColour { 0xff969696 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconButton)
};
