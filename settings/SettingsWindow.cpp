#include "settings/SettingsWindow.h"

SettingsWindow::SettingsWindow (const juce::String& title, juce::Colour background, int buttons,
                                const Settings& settings, juce::AudioDeviceManager& deviceManager)
    : DocumentWindow (title, background, buttons, true)
{
    setUsingNativeTitleBar (true);
    setResizable (false, false);
    setTitleBarHeight (titleBarHeight);

    content = std::make_unique<SettingsWindowComponent> (settings, deviceManager);
    content->onSettingsChanged = [this] (Settings changed)
    {
        if (onSettingsChanged)
            onSettingsChanged (std::move (changed));
    };
    setContentNonOwned (content.get(), false);
    setTitleBarButtonsRequired (DocumentWindow::closeButton, false);
    centreWithSize (windowWidth, windowHeight);
    setVisible (true);
}

SettingsWindow::~SettingsWindow()
{
    clearContentComponent();
}

void SettingsWindow::closeButtonPressed()
{
    if (onClose)
        onClose();
}
