#pragma once

#include "display/BeatCounterComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The compact panel of one deck: name, beat counter, "Live" button, track title, artist and album.
    A passive view, kept current by the main component's timer pass. */
class MinideckComponent final : public juce::Component
{
public:
    MinideckComponent (const juce::String& deckName, uint8_t deckNumber);
    ~MinideckComponent() override;

    /** Called with this panel's deck number when "Live" is clicked. */
    std::function<void (uint8_t)> onLiveClicked;

    /** Repaints always, then stores the choice (green when live). */
    void setLive (bool isLive);
    bool isLive() const { return live; }

    void setBeat (int32_t beat) { beatCounter.setBeat (beat); }

    /** Each changes and repaints its label only when the text differs. */
    void setTitle (const juce::String& text) { setIfChanged (titleLabel, text); }
    void setArtist (const juce::String& text) { setIfChanged (artistLabel, text); }
    void setAlbum (const juce::String& text) { setIfChanged (albumLabel, text); }

    uint8_t getDeckNumber() const { return deckNumber; }

    void paint (juce::Graphics&) override;
    void resized() override;

    // The children, for the owner's tests and layout checks.
    juce::Label nameLabel;
    juce::TextButton liveButton { "Live" };
    BeatCounterComponent beatCounter;
    juce::Label titleCaption, artistCaption, albumCaption;
    juce::Label titleLabel, artistLabel, albumLabel;

private:
    void setIfChanged (juce::Label& label, const juce::String& text);

    uint8_t deckNumber;
    bool live = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MinideckComponent)
};
