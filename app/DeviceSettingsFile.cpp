#include "app/DeviceSettingsFile.h"

std::optional<SavedAudioDevice> savedAudioDevice (juce::AudioDeviceManager& deviceManager)
{
    if (deviceManager.getCurrentAudioDevice() == nullptr)
        return std::nullopt;

    SavedAudioDevice saved;
    if (const auto state = deviceManager.createStateXml())
        saved.stateXml = state->toString();
    saved.midiOutput = deviceManager.getDefaultMidiOutputIdentifier();
    return saved;
}

bool saveSettings (const Settings& settings, juce::AudioDeviceManager& deviceManager)
{
    return saveSettings (settings, savedAudioDevice (deviceManager));
}
