#include "display/MatrixToggleLookAndFeel.h"
#include "platform/Typefaces.h"

namespace
{
const juce::Colour onFill { 0xff3b3015 }, offFill { 0xff2d2d2d };
const juce::Colour onAccent { 0xffecc059 }, offOutline { 0xff5a5a5a }, offText { 0xffc8c8c8 };
constexpr float textHeight = 14.0f;
} // namespace

MatrixToggleLookAndFeel& MatrixToggleLookAndFeel::getInstance()
{
    static MatrixToggleLookAndFeel instance;
    return instance;
}

MatrixToggleLookAndFeel::MatrixToggleLookAndFeel()
{
    setDefaultSansSerifTypefaceName (uiTypefaceName());
}

void MatrixToggleLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                    bool highlighted, bool)
{
    const bool on = button.getToggleState();
    const auto fill = on ? onFill : offFill;
    const juce::Rectangle<float> area (1.0f, 1.0f, (float) juce::jmax (button.getWidth() - 2, 0),
                                       (float) juce::jmax (button.getHeight() - 2, 0));
    g.setColour (highlighted ? fill.brighter (0.08f) : fill);
    g.fillRoundedRectangle (area, 2.0f);
    g.setColour (on ? onAccent : offOutline);
    g.drawRoundedRectangle (area, 2.0f, 1.0f);
}

void MatrixToggleLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setColour (button.getToggleState() ? onAccent : offText);
    g.setFont (juce::FontOptions (juce::String(), textHeight, juce::Font::plain));
    g.drawText (button.getButtonText(), juce::Rectangle<int> (0, 0, button.getWidth(), button.getHeight()),
                juce::Justification::centred, false);
}
