#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/** An audio device type whose devices have a chosen number of outputs and make no sound: for testing what
    the program does with a device manager, without any sound card or server. Devices are named
    "Fake N" for N outputs. */
class FakeMultiOutputDeviceType final : public juce::AudioIODeviceType
{
public:
    explicit FakeMultiOutputDeviceType (juce::Array<int> outputCounts);

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override;

private:
    juce::Array<int> counts;
};
