#pragma once

#include <juce_core/juce_core.h>

/** Points HOME at a fresh temporary folder for the life of the object, so the program's application-data
    files land there; the folder is deleted afterwards. */
class TempHome final
{
public:
    TempHome();
    ~TempHome();

    juce::File folder() const { return home; }
    /** The application-data folder the program sees (~/.config). */
    juce::File appData() const { return home.getChildFile (".config"); }

private:
    juce::File home;
    juce::String previousHome;
    bool hadHome = false;
};
