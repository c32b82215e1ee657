#include "display/SidebarButtonLookAndFeel.h"
#include "platform/Typefaces.h"

SidebarButtonLookAndFeel& SidebarButtonLookAndFeel::getInstance()
{
    static SidebarButtonLookAndFeel instance;
    return instance;
}

SidebarButtonLookAndFeel::SidebarButtonLookAndFeel()
{
    setDefaultSansSerifTypefaceName (uiTypefaceName());
    setColour (juce::TextButton::textColourOffId, juce::Colour (0xffffffff));
    setColour (juce::TextButton::textColourOnId, juce::Colour (0xffffffff));
}

void SidebarButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                     bool highlighted, bool)
{
    const auto colour = button.getToggleState() ? juce::Colour (0xff3c3c3c)
                        : highlighted           ? juce::Colour (0xff2e2e2e)
                                                : juce::Colour (0xff1a1a1a);
    const juce::Rectangle<float> area (0.0f, 0.0f, (float) button.getWidth(), (float) button.getHeight());
    g.setColour (colour);
    g.fillRect (area);
    g.setColour (juce::Colour (0xff505050));
    g.drawRect (area, 1.0f);
}
