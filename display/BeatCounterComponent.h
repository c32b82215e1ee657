#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Four cells in a row; the cell of the current beat (1 to 4) is lit. */
class BeatCounterComponent final : public juce::Component
{
public:
    static constexpr int cellCount = 4;

    BeatCounterComponent() = default;

    /** Same value: nothing. At most 4 (0 and negatives included): stored and repainted. 5 or more: 0 is
        stored without a repaint, so the previous cell stays lit until something else repaints. */
    void setBeat (int32_t newBeat);
    int32_t getBeat() const { return beat; }

    /** The x of cell k (1 to 4) and the cell width, for the component's current width. */
    int cellX (int k) const;
    int cellWidth() const;

    void paint (juce::Graphics&) override;
    void resized() override {}

private:
    int32_t beat = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BeatCounterComponent)
};
