#include "display/BeatCounterComponent.h"

namespace
{
constexpr int widthInCells = 7;
constexpr float gapOfCell = 0.6f;
const juce::Colour litColour { 0xffff465d };
const juce::Colour unlitColour { 0xff969696 };
} // namespace

void BeatCounterComponent::setBeat (int32_t newBeat)
{
    if (newBeat == beat)
        return;

    if (newBeat <= cellCount)
    {
        beat = newBeat;
        repaint();
    }
    else
    {
        beat = 0;
    }
}

int BeatCounterComponent::cellWidth() const
{
    return getWidth() / widthInCells;
}

int BeatCounterComponent::cellX (int k) const
{
    const int c = cellWidth();
    const int step = c + (int) (gapOfCell * (float) c);
    return (k - 1) * step;
}

void BeatCounterComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0x00000000));
    const float c = (float) cellWidth(), h = (float) getHeight();

    for (int k = 1; k <= cellCount; ++k)
    {
        g.setColour (beat == k ? litColour : unlitColour);
        g.fillRoundedRectangle ((float) cellX (k), 0.0f, c, h, 1.0f);
    }
}
