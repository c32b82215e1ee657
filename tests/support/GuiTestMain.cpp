// Test main for everything that draws: the framework's GUI side is initialised once for the run.
#include "platform/WindowManagerAtoms.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace
{
juce::JUCEApplicationBase* noApplication()
{
    return nullptr;
}
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // Behave as the program does: the framework then prepares X for several threads (the OpenGL
    // contexts render on their own) and installs its X error handlers, as for a real application.
    const WindowManagerAtoms windowManagerAtoms;
    juce::JUCEApplicationBase::createInstance = &noApplication;
    juce::ScopedJuceInitialiser_GUI gui;
    return RUN_ALL_TESTS();
}
