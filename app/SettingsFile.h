#pragma once

#include "app/Settings.h"

#include <optional>

/** What the audio device manager contributes to the settings file while a device is open. */
struct SavedAudioDevice
{
    juce::String stateXml;   // empty when the device manager has no state to save
    juce::String midiOutput; // identifier of the default MIDI output, empty when none
};

/** "KestrinViewer" under the user's application-data folder; an empty File when that folder is unknown. */
juce::File settingsFolder();

/** The settings file "settings_lite.json" in the settings folder. */
juce::File settingsFile();

/** Fills the record from the settings file; keys that are absent or a file that cannot be read leave it as it is.
    Only a regular file is read (not a FIFO, device, socket or folder of that name), and the file is never changed. */
void loadSettings (Settings& settings);

/** Fills the record from the bytes of a settings file; keys that are absent, or bytes that are not strict
    UTF-8 text of a JSON object, leave it as it is. */
void applySettingsJson (Settings& settings, const void* bytes, size_t size);

/** Writes the record to the settings file, replacing the old file only once the new one is complete.
    With no open audio device (nullopt) "audioDevice" and "midiDevice" are left out. Returns false when nothing was written. */
bool saveSettings (const Settings& settings, const std::optional<SavedAudioDevice>& audioDevice);

/** The JSON text saveSettings writes. */
juce::String settingsToJson (const Settings& settings, const std::optional<SavedAudioDevice>& audioDevice);
