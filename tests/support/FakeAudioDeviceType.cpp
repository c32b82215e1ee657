/*
 * Implements a one-device audio device type whose device plays only when playBlock is called, on
 * the caller's thread. start attaches the callback, playBlock drives it with an empty input and a
 * cleared output, and stop or close detach it.
 */
#include "tests/support/FakeAudioDeviceType.h"

juce::String FakeAudioDeviceType::Device::open (const juce::BigInteger&, const juce::BigInteger& outputChannels,
                                                double, int)
{
    activeOutputs = outputChannels;
    // Only outputs 0 and 1 stay: a request for bits 0..3 clears bits 2..5 and leaves 0b11.
    activeOutputs.setRange (2, activeOutputs.getHighestBit() + 1, false);
    opened = true;
    return {};
}

void FakeAudioDeviceType::Device::close()
{
    stop();
    opened = false;
}

void FakeAudioDeviceType::Device::start (juce::AudioIODeviceCallback* newCallback)
{
    // A second start keeps the first callback and does not tell the new one.
    if (newCallback == nullptr || callback != nullptr)
        return;

    newCallback->audioDeviceAboutToStart (this);
    callback = newCallback;
}

void FakeAudioDeviceType::Device::stop()
{
    // The callback is cleared before audioDeviceStopped runs, so playBlock no longer reaches it.
    if (auto* previous = std::exchange (callback, nullptr))
        previous->audioDeviceStopped();
}

void FakeAudioDeviceType::Device::playBlock (juce::AudioBuffer<float>& output)
{
    output.clear();
    if (callback != nullptr)
        callback->audioDeviceIOCallbackWithContext (nullptr, 0, output.getArrayOfWritePointers(),
                                                    output.getNumChannels(), output.getNumSamples(), {});
}

juce::StringArray FakeAudioDeviceType::getDeviceNames (bool wantInputNames) const
{
    return wantInputNames ? juce::StringArray() : juce::StringArray (deviceName);
}

int FakeAudioDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    return device != nullptr && ! asInput && device->getName() == deviceName ? 0 : -1;
}

juce::AudioIODevice* FakeAudioDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String&)
{
    // The caller owns the new device; any other name gives nullptr.
    return outputDeviceName == deviceName ? new Device() : nullptr;
}
