#include "display/MinideckComponent.h"

#include "display/ReducedRoundButtonLookAndFeel.h"

namespace
{
const juce::Colour liveColour { 0xff3c5f3c };
const juce::Colour idleColour { 0xff323232 };
constexpr float nameHeight = 25.0f;
constexpr float textHeight = 17.0f;
constexpr int topRowHeight = 40, nameWidth = 100, beatCounterWidth = 260, beatCounterTop = 15;
constexpr int secondRowHeight = 40, buttonInset = 5, textBlockHeight = 140;
constexpr int captionHeight = 20, valueHeight = 24, rowGap = 6;

juce::FontOptions defaultFont (float height)
{
    return juce::FontOptions (juce::String(), height, juce::Font::plain);
}
} // namespace

MinideckComponent::MinideckComponent (const juce::String& deckName, uint8_t number) : deckNumber (number)
{
    nameLabel.setFont (defaultFont (nameHeight));
    nameLabel.setText (deckName, juce::dontSendNotification);

    auto& reducedRound = ReducedRoundButtonLookAndFeel::getInstance();
    if (&liveButton.getLookAndFeel() != &reducedRound)
        liveButton.setLookAndFeel (&reducedRound);
    liveButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff000000));
    liveButton.onClick = [this]
    {
        if (onLiveClicked)
            onLiveClicked (deckNumber);
    };

    const std::pair<juce::Label*, const char*> texts[] = {
        { &titleCaption, "Track:" }, { &artistCaption, "Artist:" }, { &albumCaption, "Album:" },
        { &titleLabel, "No Track" }, { &artistLabel, "No Artist" }, { &albumLabel, "No Album" },
    };
    for (auto [label, text] : texts)
    {
        label->setFont (defaultFont (textHeight));
        label->setText (text, juce::dontSendNotification);
    }

    for (auto* child : std::initializer_list<juce::Component*> { &nameLabel, &liveButton, &beatCounter, &titleCaption,
                                                                 &titleLabel, &artistCaption, &artistLabel,
                                                                 &albumCaption, &albumLabel })
        addAndMakeVisible (child);
}

MinideckComponent::~MinideckComponent()
{
    liveButton.setLookAndFeel (nullptr);
}

void MinideckComponent::setLive (bool isLive)
{
    repaint();
    live = isLive;
}

void MinideckComponent::setIfChanged (juce::Label& label, const juce::String& text)
{
    if (label.getText() == text)
        return;
    label.setText (text, juce::dontSendNotification);
    label.repaint();
}

void MinideckComponent::paint (juce::Graphics& g)
{
    g.fillAll (live ? liveColour : idleColour);
}

void MinideckComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    const int t = juce::jmin (h, topRowHeight);
    const int n = juce::jmin (w, nameWidth);

    nameLabel.setBounds (0, 0, n, t);
    beatCounter.setBounds (n, beatCounterTop, juce::jmin (w - n, beatCounterWidth), juce::jmax (t - 2 * beatCounterTop, 0));

    const int r = juce::jmin (h - t, secondRowHeight);
    liveButton.setBounds (buttonInset, t + buttonInset, juce::jmax (n - 2 * buttonInset, 0), juce::jmax (r - 2 * buttonInset, 0));

    auto block = juce::Rectangle<int> (0, t + r, w, juce::jmin (h - t - r, textBlockHeight));
    titleCaption.setBounds (block.removeFromTop (captionHeight));
    titleLabel.setBounds (block.removeFromTop (valueHeight));
    block.removeFromTop (rowGap);
    artistCaption.setBounds (block.removeFromTop (captionHeight));
    artistLabel.setBounds (block.removeFromTop (valueHeight));

    // The text block is never tall enough for the album within the window's size limits (a panel is
    // 181 pixels high at the start size), so it goes beside the Live button, where the second row is
    // otherwise empty: caption above value, at the caption height.
    auto albumRow = juce::Rectangle<int> (n, t, juce::jmax (w - n, 0), r);
    albumCaption.setBounds (albumRow.removeFromTop (captionHeight));
    albumLabel.setBounds (albumRow.removeFromTop (captionHeight));
}
