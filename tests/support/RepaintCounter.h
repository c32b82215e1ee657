#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** Counts the repaint requests a component makes, by standing in as its cached image (the framework
    hands every repaint of a visible component to that image first). Counting starts once attached. */
class RepaintCounter final
{
public:
    explicit RepaintCounter (juce::Component& c) : component (c)
    {
        component.setVisible (true);
        component.setCachedComponentImage (new Counting (count)); // the component owns it
        *count = 0;
    }
    ~RepaintCounter() { component.setCachedComponentImage (nullptr); }

    int repaints() const { return *count; }

    /** True when running the action made the component ask for a repaint. */
    template <typename Action>
    bool repaintedBy (Action action)
    {
        const int before = *count;
        action();
        return *count > before;
    }

private:
    struct Counting final : juce::CachedComponentImage
    {
        explicit Counting (std::shared_ptr<int> c) : counter (std::move (c)) {}
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { ++*counter; return false; }
        bool invalidate (const juce::Rectangle<int>&) override { ++*counter; return false; }
        void releaseResources() override {}
        std::shared_ptr<int> counter;
    };

    juce::Component& component;
    std::shared_ptr<int> count = std::make_shared<int> (0);
};
