#include "platform/Typefaces.h"

juce::String uiTypefaceName()
{
    static const juce::String name = []
    {
        const auto installed = juce::Font::findAllTypefaceNames();
        for (const auto* candidate : { "Segoe UI", "DejaVu Sans", "Liberation Sans", "Noto Sans", "FreeSans" })
            if (installed.contains (candidate))
                return juce::String (candidate);
        // Nothing known: an empty name leaves the framework's own default in force.
        return juce::String();
    }();
    return name;
}
