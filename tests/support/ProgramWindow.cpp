#include "tests/support/ProgramWindow.h"

juce::String runShellCommand (const juce::String& command)
{
    juce::ChildProcess process;
    if (! process.start (juce::StringArray { "/bin/sh", "-c", command }))
        return {};
    return process.readAllProcessOutput().trim();
}

juce::String windowIdByTitle (const juce::String& title)
{
    return runShellCommand ("xdotool search --onlyvisible --name " + ("^" + title + "$").quoted ('\'') + " | head -n 1");
}

juce::Rectangle<int> windowGeometry (const juce::String& windowId)
{
    if (windowId.isEmpty())
        return {};
    const auto shell = runShellCommand ("xdotool getwindowgeometry --shell " + windowId) + "\n";
    auto value = [&] (const char* key)
    {
        return shell.fromFirstOccurrenceOf (juce::String (key) + "=", false, false)
            .upToFirstOccurrenceOf ("\n", false, false)
            .getIntValue();
    };
    return { value ("X"), value ("Y"), value ("WIDTH"), value ("HEIGHT") };
}

juce::String programWindowId()
{
    return windowIdByTitle ("Kestrin Viewer Lite");
}

juce::Rectangle<int> programWindowGeometry()
{
    return windowGeometry (programWindowId());
}

juce::Rectangle<int> waitForProgramWindow()
{
    constexpr int attempts = 100, pauseMs = 100;
    juce::Rectangle<int> window;
    for (int i = 0; i < attempts && window.isEmpty(); ++i, juce::Thread::sleep (pauseMs))
        window = programWindowGeometry();
    return window;
}

void clickAt (juce::Point<int> point)
{
    runShellCommand ("xdotool mousemove " + juce::String (point.x) + " " + juce::String (point.y) + " click 1");
}

juce::Point<int> liveButtonPosition (juce::Rectangle<int> window, int deckNumber)
{
    // Panels are 400 px wide at the right, rows 201 px high below the 56 px header and a 20 px margin,
    // inset 10 px; the Live button sits 5 px into the panel, below its 40 px top row.
    constexpr int panelX = 780, firstPanelY = 76 + 10, rowHeight = 201, intoButtonX = 50, intoButtonY = 60;
    return { window.getX() + panelX + intoButtonX,
             window.getY() + firstPanelY + rowHeight * (deckNumber - 1) + intoButtonY };
}
