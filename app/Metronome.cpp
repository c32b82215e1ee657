#include "app/Metronome.h"
#include "platform/ProgramFile.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace
{
// Only a click file's first channel is ever heard, so only that channel is read.
constexpr int scratchChannels = 1;

juce::File programFolder()
{
    return runningProgramFile().getParentDirectory();
}
} // namespace

Metronome::Metronome() : Metronome (programFolder())
{
    // Silence is the documented outcome, but an installed program that cannot find its clicks should
    // say why, once.
    if (! ready)
        std::fprintf (stderr, "KestrinViewerLite: click sounds not found in %s; the metronome is silent\n",
                      programFolder().getChildFile ("Resources/audio").getFullPathName().toRawUTF8());
}

Metronome::Metronome (const juce::File& folder)
{
    formatManager.registerBasicFormats();
    beatSource = openClick (folder.getChildFile (beatFile));
    downbeatSource = openClick (folder.getChildFile (downbeatFile));
    ready = beatSource != nullptr && downbeatSource != nullptr;
}

std::unique_ptr<juce::AudioFormatReaderSource> Metronome::openClick (const juce::File& file)
{
    if (! file.existsAsFile())
        return nullptr;

    auto* reader = formatManager.createReaderFor (file);
    if (reader == nullptr)
        return nullptr;

    return std::make_unique<juce::AudioFormatReaderSource> (reader, true);
}

void Metronome::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    if (! ready)
        return;

    downbeatSource->prepareToPlay (samplesPerBlockExpected, sampleRate);
    beatSource->prepareToPlay (samplesPerBlockExpected, sampleRate);

    if (scratch.getNumChannels() != scratchChannels || scratch.getNumSamples() != samplesPerBlockExpected)
        scratch.setSize (scratchChannels, juce::jmax (1, samplesPerBlockExpected));
}

void Metronome::setGain (double linearGain) noexcept
{
    const bool representable = std::isfinite (linearGain)
                               && std::abs (linearGain) <= (double) std::numeric_limits<float>::max();
    gain.store (representable ? (float) linearGain : 0.0f, std::memory_order_relaxed);
}

void Metronome::render (const juce::AudioSourceChannelInfo& block)
{
    if (! ready || beat == noBeat)
        return;

    auto& source = beat == downbeat ? *downbeatSource : *beatSource;
    const auto* reader = source.getAudioFormatReader();
    if (reader == nullptr)
        return;

    if (beat != lastBeat)
    {
        readPosition = 0;
        source.setNextReadPosition (0);
    }

    auto& output = *block.buffer;
    const int count = (int) juce::jmin ((juce::int64) block.numSamples, reader->lengthInSamples - readPosition);
    if (count <= 0 || output.getNumChannels() == 0)
        return;

    // Only a block longer than the one announced in prepareToPlay gets here; it grows the buffer once.
    if (scratch.getNumSamples() < count)
        scratch.setSize (scratchChannels, count, false, false, true);

    scratch.clear (0, count);
    source.getNextAudioBlock (juce::AudioSourceChannelInfo (&scratch, 0, count));

    for (int channel = 0; channel < output.getNumChannels(); ++channel)
        output.copyFrom (channel, block.startSample, scratch, 0, 0, count);

    output.applyGain (block.startSample, block.numSamples, gain.load (std::memory_order_relaxed));

    readPosition += count;
    lastBeat = beat;
}
