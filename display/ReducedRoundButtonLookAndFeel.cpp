#include "display/ReducedRoundButtonLookAndFeel.h"
#include "platform/Typefaces.h"

ReducedRoundButtonLookAndFeel& ReducedRoundButtonLookAndFeel::getInstance()
{
    static ReducedRoundButtonLookAndFeel instance;
    return instance;
}

ReducedRoundButtonLookAndFeel::ReducedRoundButtonLookAndFeel()
{
    setDefaultSansSerifTypefaceName (uiTypefaceName());
}

void ReducedRoundButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                          const juce::Colour& backgroundColour, bool highlighted,
                                                          bool down)
{
    const auto colour = down ? backgroundColour.darker (0.2f) : highlighted ? backgroundColour.brighter (0.2f) : backgroundColour;
    g.setColour (colour);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) button.getWidth(), (float) button.getHeight(), 2.0f);
}
