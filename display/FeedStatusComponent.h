#pragma once

#include "feed/FeedStatus.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The main window's status line: whether deck data arrives and, when it does not, the most likely
    cause. It asks for the receiver's counters about once a second; hovering shows all of them. */
class FeedStatusComponent final : public juce::Label, private juce::Timer
{
public:
    static constexpr int refreshIntervalMs = 1000;
    static constexpr juce::uint32 receivingColour = 0xff96c896;
    static constexpr juce::uint32 problemColour = 0xffe65a5a;

    FeedStatusComponent();
    ~FeedStatusComponent() override;

    /** Returns the receiver's counters; set by the owner. Nothing is shown until it is set. */
    std::function<ReceiverSnapshot()> getSnapshot;

    /** Takes the counters and this machine's addresses now and shows the line; the timer calls it. */
    void refresh();

    /** Shows the line for these counters at this time (millisecond counter). */
    void show (const ReceiverSnapshot& snapshot, uint32_t now, const std::vector<InterfaceAddress>& interfaces);

    FeedStatus::Level getLevel() const { return level; }

private:
    void timerCallback() override { refresh(); }

    FeedStatus status;
    FeedStatus::Level level = FeedStatus::Level::waiting;
    // Tooltips need a window to show in; the program has no other.
    juce::TooltipWindow tooltipWindow { nullptr, 300 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FeedStatusComponent)
};
