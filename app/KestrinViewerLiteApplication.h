#pragma once

#include "platform/TerminationSignals.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The application object: one main window, and the update checker started after it and ended first. */
class KestrinViewerLiteApplication final : public juce::JUCEApplication
{
public:
    static constexpr const char* windowTitle = "Kestrin Viewer Lite";

    KestrinViewerLiteApplication() = default;

    const juce::String getApplicationName() override { return "KestrinViewerLite"; }
    const juce::String getApplicationVersion() override { return {}; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String&) override {}
    void systemRequestedQuit() override { quit(); }

    /** The window: native title bar, resizable within 800x600 to 1400x1000, centred, content 1200x900. */
    class MainWindow final : public juce::DocumentWindow
    {
    public:
        static constexpr int minimumWidth = 800, minimumHeight = 600;
        static constexpr int maximumWidth = 1400, maximumHeight = 1000;

        explicit MainWindow (const juce::String& name);
        void closeButtonPressed() override;
        void moved() override;
        void resized() override;
        void paintOverChildren (juce::Graphics&) override;

    private:
        // The native window whose first drawing has been followed by the size limits.
        juce::ComponentPeer* peerWithLimits = nullptr;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    std::unique_ptr<TerminationSignals> terminationSignals;
    std::unique_ptr<MainWindow> mainWindow;
};
