// The program's entry: the framework creates the application object and runs the message loop.
#include "app/CommandLine.h"
#include "app/KestrinViewerLiteApplication.h"
#include "platform/WindowManagerAtoms.h"

#include <cstdio>

JUCE_CREATE_APPLICATION_DEFINE (KestrinViewerLiteApplication)

int main (int argc, char* argv[])
{
    // Answered before the framework starts, so they open no window and need no display.
    if (const auto answer = answerCommandLine (juce::StringArray (argv + 1, argc - 1)))
    {
        std::fputs (answer->text.toRawUTF8(), stdout);
        return answer->exitStatus;
    }

    const WindowManagerAtoms windowManagerAtoms;
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
