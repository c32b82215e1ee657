#pragma once

#include "settings/SettingsWindowComponent.h"

#include <functional>
#include <memory>

/** The settings window: a fixed 700x470 window holding the settings content. */
class SettingsWindow final : public juce::DocumentWindow
{
public:
    static constexpr int windowWidth = 700, windowHeight = 470, titleBarHeight = 30;

    SettingsWindow (const juce::String& title, juce::Colour background, int buttons, const Settings& settings,
                    juce::AudioDeviceManager& deviceManager);
    ~SettingsWindow() override;

    std::function<void (Settings)> onSettingsChanged;
    std::function<void()> onClose;

    SettingsWindowComponent& getContent() { return *content; }

    void closeButtonPressed() override;

private:
    std::unique_ptr<SettingsWindowComponent> content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsWindow)
};
