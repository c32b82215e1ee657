#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/** An audio device type with one stereo output device that plays a block only when the test asks, on
    the test's thread, through the same callback path a real device's audio thread uses. Register it
    with AudioDeviceManager::addAudioDeviceType and make it the current type. */
class FakeAudioDeviceType final : public juce::AudioIODeviceType
{
public:
    static constexpr const char* typeName = "Fake";
    static constexpr const char* deviceName = "Fake output";
    static constexpr int blockSize = 512;
    static constexpr double sampleRate = 48000.0;

    class Device final : public juce::AudioIODevice
    {
    public:
        // Qualified: inside the device, typeName would name the base class's own member, not yet made.
        Device() : juce::AudioIODevice (FakeAudioDeviceType::deviceName, FakeAudioDeviceType::typeName) {}
        ~Device() override { close(); }

        /** Lets the device's callback fill one block of the buffer's size and channels. */
        void playBlock (juce::AudioBuffer<float>& output);

        juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
        juce::StringArray getInputChannelNames() override { return {}; }
        juce::Array<double> getAvailableSampleRates() override { return { sampleRate }; }
        juce::Array<int> getAvailableBufferSizes() override { return { blockSize }; }
        int getDefaultBufferSize() override { return blockSize; }
        juce::String open (const juce::BigInteger&, const juce::BigInteger& outputChannels, double, int) override;
        void close() override;
        bool isOpen() override { return opened; }
        void start (juce::AudioIODeviceCallback* newCallback) override;
        void stop() override;
        bool isPlaying() override { return callback != nullptr; }
        juce::String getLastError() override { return {}; }
        int getCurrentBufferSizeSamples() override { return blockSize; }
        double getCurrentSampleRate() override { return sampleRate; }
        int getCurrentBitDepth() override { return 32; }
        juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
        juce::BigInteger getActiveInputChannels() const override { return {}; }
        int getOutputLatencyInSamples() override { return 0; }
        int getInputLatencyInSamples() override { return 0; }

    private:
        bool opened = false;
        juce::BigInteger activeOutputs;
        juce::AudioIODeviceCallback* callback = nullptr;
    };

    FakeAudioDeviceType() : juce::AudioIODeviceType (typeName) {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override { return forInput ? -1 : 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName,
                                       const juce::String& inputDeviceName) override;
};
