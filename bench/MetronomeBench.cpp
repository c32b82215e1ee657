// One audio block of the metronome while a click plays, read from its file, against the block's own
// duration: the audio thread has to finish well inside it.
#include "app/Metronome.h"
#include "bench/BenchRatios.h"
#include "tests/support/ClickFolder.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int blockSize = 512;
constexpr double sampleRate = 48000.0;
constexpr int clickLength = 4 * blockSize;

void BM_MetronomeBlock (benchmark::State& state)
{
    ClickFolder folder;
    const auto click = ClickFolder::ramp (clickLength, 0.5f, 1.0f / 8192.0f);
    folder.write (Metronome::downbeatFile, { click });
    folder.write (Metronome::beatFile, { click });
    Metronome metronome (folder.folder());
    metronome.prepareToPlay (blockSize, sampleRate);

    juce::AudioBuffer<float> buffer (2, blockSize);
    const juce::AudioSourceChannelInfo block (&buffer, 0, blockSize);
    int blocks = 0;
    for (auto _ : state)
    {
        // A new beat every four blocks, so every block plays part of a click.
        block.clearActiveBufferRegion();
        metronome.setBeat ((uint8_t) (1 + (blocks++ / 4) % 4));
        metronome.render (block);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}

BENCHMARK (BM_MetronomeBlock);

const bool registered = []
{
    registerBudget ("metronome block of 512 samples vs its 10.7 ms at 48 kHz", "BM_MetronomeBlock",
                    1.0e9 * blockSize / sampleRate, 0.01);
    return true;
}();
} // namespace
