#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <memory>

/** The live deck's click: the downbeat sound on beat 1, the beat sound on beats 2 to 4.

    A click starts at the first sample of the first block rendered after the beat value changed, plays
    once to its end (or until the next change cuts it off) and is then silent until the beat changes
    again. The two sounds are read block by block from files beside the program; only their first
    channel is heard, on every output channel.

    Threads: construction and setGain on the message thread; prepareToPlay before rendering starts;
    setBeat and render on the audio thread only. */
class Metronome final
{
public:
    static constexpr const char* downbeatFile = "Resources/audio/downbeat.wav";
    static constexpr const char* beatFile = "Resources/audio/beat.wav";
    static constexpr uint8_t noBeat = 0;
    static constexpr uint8_t downbeat = 1;
    static constexpr uint8_t lastBeatOfBar = 4;

    /** Opens the click files relative to the folder that holds the running program. */
    Metronome();

    /** Opens the click files relative to the given folder. */
    explicit Metronome (const juce::File& programFolder);

    /** True when both click files were opened; without both the metronome stays silent. */
    bool isReady() const noexcept { return ready; }

    /** Sizes the read buffer for the device's blocks, so that render does not allocate for blocks up to
        samplesPerBlockExpected long. Called before the device's first block, each time it starts. */
    void prepareToPlay (int samplesPerBlockExpected, double sampleRate);

    /** The beat to play from the next render on: 1 is the downbeat, 2 to 4 beats, 0 none. */
    void setBeat (uint8_t newBeat) noexcept { beat = newBeat; }

    /** Writes the current click into the block's region, which the caller has cleared, and scales the
        region by the gain. */
    void render (const juce::AudioSourceChannelInfo& block);

    /** The linear output gain, as stored in the settings. A value that is not a finite 32-bit float
        (a hand-edited settings file) silences the click rather than sending infinities or NaNs to the
        device. */
    void setGain (double linearGain) noexcept;
    float getGain() const noexcept { return gain.load (std::memory_order_relaxed); }

private:
    std::unique_ptr<juce::AudioFormatReaderSource> openClick (const juce::File& file);

    bool ready = false;
    int32_t readPosition = 0;
    uint8_t beat = noBeat;
    uint8_t lastBeat = noBeat;
    // Written by the message thread, read by the audio thread once per block; no ordering with other
    // data is needed, only an untorn value.
    std::atomic<float> gain { 1.0f };
    juce::AudioFormatManager formatManager;
    juce::AudioBuffer<float> scratch;
    std::unique_ptr<juce::AudioFormatReaderSource> downbeatSource;
    std::unique_ptr<juce::AudioFormatReaderSource> beatSource;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Metronome)
};
