#include "display/FeedStatusComponent.h"

#include "display/KestrinLookAndFeel.h"

namespace
{
constexpr float minimumTextScale = 0.6f;
} // namespace

FeedStatusComponent::FeedStatusComponent()
{
    setLookAndFeel (&KestrinLookAndFeel::getInstance());
    setJustificationType (juce::Justification::centredLeft);
    setMinimumHorizontalScale (minimumTextScale);
    startTimer (refreshIntervalMs);
}

FeedStatusComponent::~FeedStatusComponent()
{
    stopTimer();
    setLookAndFeel (nullptr);
}

void FeedStatusComponent::refresh()
{
    if (getSnapshot)
        show (getSnapshot(), juce::Time::getMillisecondCounter(), listInterfaceAddresses());
}

void FeedStatusComponent::show (const ReceiverSnapshot& snapshot, uint32_t now, const std::vector<InterfaceAddress>& interfaces)
{
    const auto line = status.update (snapshot, now, interfaces);
    level = line.level;

    const auto colour = line.level == FeedStatus::Level::receiving ? juce::Colour (receivingColour)
                        : line.level == FeedStatus::Level::problem ? juce::Colour (problemColour)
                                                                    : getLookAndFeel().findColour (juce::Label::textColourId);
    if (findColour (juce::Label::textColourId) != colour)
        setColour (juce::Label::textColourId, colour);
    if (getText() != line.text)
        setText (line.text, juce::dontSendNotification);
    setTooltip (FeedStatus::details (snapshot, now));
}
