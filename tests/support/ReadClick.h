#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

/** The first channel of a sound file, as the metronome plays it; empty when it cannot be read. */
inline std::vector<float> readFirstChannel (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> samples (1, (int) reader->lengthInSamples);
    reader->read (&samples, 0, samples.getNumSamples(), 0, true, false);
    return { samples.getReadPointer (0), samples.getReadPointer (0) + samples.getNumSamples() };
}
