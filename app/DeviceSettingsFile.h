#pragma once

#include "app/SettingsFile.h"

#include <juce_audio_devices/juce_audio_devices.h>

/** What the device manager adds to the settings file: nothing while no device is open; otherwise its
    saved state as XML text (when it has one) and the identifier of its default MIDI output. */
std::optional<SavedAudioDevice> savedAudioDevice (juce::AudioDeviceManager& deviceManager);

/** Saves the settings with the device manager's state, as the settings window's changes are saved. */
bool saveSettings (const Settings& settings, juce::AudioDeviceManager& deviceManager);
