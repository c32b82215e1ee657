// The gain crosses from the message thread to the audio thread; run under ThreadSanitizer.
#include "app/Metronome.h"
#include "tests/support/ClickFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST (MetronomeThreads, GainChangesWhileTheAudioThreadRenders)
{
    ClickFolder folder;
    const auto click = ClickFolder::ramp (300, 0.5f, 1.0f / 4096.0f);
    ASSERT_TRUE (folder.write (Metronome::downbeatFile, { click }));
    ASSERT_TRUE (folder.write (Metronome::beatFile, { click }));

    constexpr int blockSize = 128, blocks = 4000;
    Metronome metronome (folder.folder());
    metronome.prepareToPlay (blockSize, 48000.0);

    std::atomic<bool> rendering { true };
    std::vector<float> firstSamples;
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        firstSamples.reserve (blocks);
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            metronome.setBeat ((uint8_t) (1 + b % 2)); // a new click every block
            metronome.render (juce::AudioSourceChannelInfo (&buffer, 0, blockSize));
            firstSamples.push_back (buffer.getSample (0, 0));
        }
        rendering = false;
    });

    for (int i = 0; rendering; ++i)
        metronome.setGain (i % 2 == 0 ? 0.5 : 1.0);
    audio.join();

    // Every block saw one whole gain value or the other.
    for (float s : firstSamples)
        ASSERT_TRUE (s == click[0] || s == 0.5f * click[0]) << s;
}
