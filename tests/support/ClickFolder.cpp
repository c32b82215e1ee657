/*
 * Gives metronome tests a throwaway folder and writes sample vectors into it as WAV files, one
 * inner vector per channel; the folder goes when the object does.
 */
#include "tests/support/ClickFolder.h"

#include <memory>

ClickFolder::ClickFolder() : root (juce::File::createTempFile ("clicks"))
{
    // createTempFile only names an unused path, so the directory is made here.
    root.createDirectory();
}

ClickFolder::~ClickFolder()
{
    root.deleteRecursively();
}

bool ClickFolder::write (const char* relativePath, const Channels& channels, double sampleRate) const
{
    const auto file = root.getChildFile (relativePath);
    file.getParentDirectory().createDirectory();
    // A file output stream appends to an existing file, so any old file is removed first.
    file.deleteFile();

    auto stream = file.createOutputStream();
    if (stream == nullptr || channels.empty())
        return false;

    constexpr int floatBits = 32;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) channels.size(), floatBits, {}, 0));
    if (writer == nullptr)
        return false;
    // On failure the stream is still owned here and freed on return.
    stream.release(); // the writer owns it now

    // Every other channel must hold at least as many samples as the first.
    const int length = (int) channels.front().size();
    juce::AudioBuffer<float> samples ((int) channels.size(), length);
    for (size_t c = 0; c < channels.size(); ++c)
        samples.copyFrom ((int) c, 0, channels[c].data(), length);
    return writer->writeFromAudioSampleBuffer (samples, 0, length);
}

std::vector<float> ClickFolder::ramp (int length, float start, float step)
{
    std::vector<float> samples ((size_t) length);
    for (int i = 0; i < length; ++i)
        samples[(size_t) i] = start + step * (float) i;
    return samples;
}
