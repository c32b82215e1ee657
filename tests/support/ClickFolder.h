#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

/** A temporary program folder for metronome tests: click files written into its Resources/audio as
    32-bit float WAV, so every sample reads back exactly. Deleted with the object. */
class ClickFolder final
{
public:
    using Channels = std::vector<std::vector<float>>;

    ClickFolder();
    ~ClickFolder();
    ClickFolder (const ClickFolder&) = delete;
    ClickFolder& operator= (const ClickFolder&) = delete;

    juce::File folder() const { return root; }

    /** Writes the channels (all of one length) as the WAV file at the relative path. */
    bool write (const char* relativePath, const Channels& channels, double sampleRate = 48000.0) const;

    /** A mono click whose samples rise by step from start, so a sample's value tells its position. */
    static std::vector<float> ramp (int length, float start, float step);

private:
    juce::File root;
};
