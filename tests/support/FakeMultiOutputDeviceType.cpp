/*
 * Offers fake devices with any number of outputs that never call their callback. The type keeps a
 * list of output counts; a device's name, "Fake N", comes from its count, and its index in that
 * list picks the count again when the device is made.
 */
#include "tests/support/FakeMultiOutputDeviceType.h"

namespace
{
// Opens with whatever outputs it is asked for, trimmed to its own count, but start, stop and
// isPlaying do nothing, so no audio callback is ever run.
class FakeDevice final : public juce::AudioIODevice
{
public:
    FakeDevice (const juce::String& deviceName, int outputs) : AudioIODevice (deviceName, "Fake"), outputCount (outputs) {}

    juce::StringArray getOutputChannelNames() override
    {
        juce::StringArray names;
        // Four outputs give "Out 1" to "Out 4".
        for (int i = 0; i < outputCount; ++i)
            names.add ("Out " + juce::String (i + 1));
        return names;
    }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 512 }; }
    int getDefaultBufferSize() override { return 512; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger& outputs, double, int) override
    {
        active = outputs;
        // Clears every requested bit at or above outputCount: with two outputs and bits 0..3
        // requested, the range 2..3 is cleared, leaving 0b11. When no request reaches outputCount
        // the length is 0 and nothing changes.
        active.setRange (outputCount, juce::jmax (0, active.getHighestBit() + 1 - outputCount), false);
        opened = true;
        return {};
    }
    void close() override { opened = false; }
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return false; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 512; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return active; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    int outputCount;
    juce::BigInteger active;
    bool opened = false;
};
} // namespace

FakeMultiOutputDeviceType::FakeMultiOutputDeviceType (juce::Array<int> outputCounts) : AudioIODeviceType ("Fake"), counts (outputCounts)
{
}

juce::StringArray FakeMultiOutputDeviceType::getDeviceNames (bool wantInputNames) const
{
    juce::StringArray names;
    // Input names stay empty, so no input device can be chosen.
    if (! wantInputNames)
        for (auto n : counts)
            names.add ("Fake " + juce::String (n));
    return names;
}

int FakeMultiOutputDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    // Null devices and input lookups give -1; an unknown name gives -1 through indexOf.
    return device == nullptr || asInput ? -1 : getDeviceNames (false).indexOf (device->getName());
}

juce::AudioIODevice* FakeMultiOutputDeviceType::createDevice (const juce::String& outputName, const juce::String&)
{
    // The names follow the order of counts, so the name's index also finds the count; with a
    // repeated count the first match is used, which has the same count anyway.
    const int index = getDeviceNames (false).indexOf (outputName);
    return index < 0 ? nullptr : new FakeDevice (outputName, counts[index]);
}
