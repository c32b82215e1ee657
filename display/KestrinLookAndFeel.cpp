#include "display/KestrinLookAndFeel.h"
#include "platform/Typefaces.h"

namespace
{
const juce::Colour buttonFill { 0xff2d0c0e };
const juce::Colour buttonOutline { 0xffc82832 };
const juce::Colour captionColour { 0xffdcdcdc };
const juce::Colour switchOnFill { 0xff3b3015 };
const juce::Colour switchOnOutline { 0xffecc059 };
const juce::Colour comboFill { 0xff2d2d2d };
constexpr int maximumSwitchWidth = 60;
constexpr float captionHeight = 18.0f;
constexpr float stateTextHeight = 12.0f;
} // namespace

KestrinLookAndFeel& KestrinLookAndFeel::getInstance()
{
    static KestrinLookAndFeel instance;
    return instance;
}

KestrinLookAndFeel::KestrinLookAndFeel()
{
    setDefaultSansSerifTypefaceName (uiTypefaceName());
    setColour (juce::Label::textColourId, juce::Colour (0xffdcdcdc));
    setColour (juce::TextButton::textColourOffId, juce::Colour (0xffffffff));
    setColour (juce::TextButton::textColourOnId, juce::Colour (0xffffffff));
    setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff000000));
    setColour (juce::TextEditor::textColourId, juce::Colour (0xffffffff));
    setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff5a5a5a));
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff787878));
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff000000));
    setColour (juce::ComboBox::textColourId, juce::Colour (0xffffffff));
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff5a5a5a));
    setColour (juce::ComboBox::arrowColourId, juce::Colour (0xffffffff));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff000000));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xffffffff));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff464646));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xffffffff));
    setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xff4b4b4b));
    setColour (juce::ScrollBar::trackColourId, juce::Colour (0x00000000));
    setColour (juce::ScrollBar::backgroundColourId, juce::Colour (0x00000000));
}

void KestrinLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                               bool highlighted, bool down)
{
    const auto colour = down ? buttonFill.brighter (0.2f) : highlighted ? buttonFill.brighter (0.1f) : buttonFill;
    const juce::Rectangle<float> area (1.0f, 1.0f, (float) juce::jmax (button.getWidth() - 2, 0),
                                       (float) juce::jmax (button.getHeight() - 2, 0));
    g.setColour (colour);
    g.fillRoundedRectangle (area, 2.0f);
    g.setColour (buttonOutline);
    g.drawRoundedRectangle (area, 2.0f, 2.0f);
}

juce::Rectangle<int> KestrinLookAndFeel::switchBoxFor (int width, int height)
{
    const int s = juce::jmin (width / 2, maximumSwitchWidth, width);
    return { width - s + 2, 3, juce::jmax (s - 4, 0), juce::jmax (height - 6, 0) };
}

void KestrinLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const int w = button.getWidth(), h = button.getHeight();
    const int s = juce::jmin (w / 2, maximumSwitchWidth, w);
    const bool on = button.getToggleState();

    g.setColour (captionColour);
    g.setFont (juce::FontOptions (juce::String(), captionHeight, juce::Font::plain));
    g.drawText (button.getButtonText(), juce::Rectangle<int> (2, 0, juce::jmax (w - s - 4, 0), juce::jmax (h, 0)),
                juce::Justification::centredLeft, true);

    const auto box = switchBoxFor (w, h);
    g.setColour (on ? switchOnFill : buttonFill);
    g.fillRect (box);
    g.setColour (on ? switchOnOutline : buttonOutline);
    g.drawRect (box.toFloat(), 2.0f);

    g.setColour (juce::Colours::white);
    g.setFont (juce::FontOptions (juce::String(), stateTextHeight, juce::Font::plain));
    g.drawText (on ? "Enabled" : "Disabled", box, juce::Justification::centred, true);
}

void KestrinLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int buttonWidth, int,
                                       juce::ComboBox& box)
{
    g.setColour (comboFill);
    g.fillRect (0, 0, width, height);

    const float cx = (float) width - (float) buttonWidth * 0.5f, cy = (float) height * 0.5f;
    juce::Path arrows;
    arrows.addTriangle (cx - 5.0f, cy - 3.0f, cx + 5.0f, cy - 3.0f, cx, cy - 9.0f);
    arrows.addTriangle (cx - 5.0f, cy + 3.0f, cx + 5.0f, cy + 3.0f, cx, cy + 9.0f);
    g.setColour (box.findColour (juce::ComboBox::arrowColourId));
    g.fillPath (arrows);
}
