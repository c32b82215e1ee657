#include "display/IconButton.h"

#include <cmath>

namespace
{
constexpr float iconInset = 0.15f;
constexpr float pressedDarkening = 0.4f;
constexpr float borderThickness = 2.0f;
} // namespace

void IconButton::setIcon (std::unique_ptr<juce::Drawable> newIcon)
{
    icon = std::move (newIcon);
    if (icon != nullptr)
        icon->replaceColour (juce::Colour (0xff000000), iconColour);
    repaint();
}

juce::Rectangle<int> IconButton::getIconArea() const
{
    // Rounded to nearest with halves to even, and taken from the width for both directions.
    const int m = (int) std::nearbyint ((float) getWidth() * iconInset);
    return { m, m, juce::jmax (getWidth() - 2 * m, 0), juce::jmax (getHeight() - 2 * m, 0) };
}

void IconButton::mouseDown (const juce::MouseEvent&)
{
    pressed = true;
    repaint();
}

void IconButton::mouseUp (const juce::MouseEvent& event)
{
    pressed = false;
    repaint();

    const auto position = event.getPosition();
    if (position.x >= 0 && position.x < getWidth() && position.y >= 0 && position.y < getHeight() && onClick)
        onClick();
}

void IconButton::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (pressed ? backgroundColour.darker (pressedDarkening) : backgroundColour);
    g.fillRect (bounds);
    g.setColour (borderColour);
    g.drawRect (bounds, borderThickness);

    if (icon != nullptr)
        icon->drawWithin (g, getIconArea().toFloat(), juce::RectanglePlacement::centred, 1.0f);
}
