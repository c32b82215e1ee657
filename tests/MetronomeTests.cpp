// The metronome rendered block by block, as the audio callback drives it, with click files written by
// the tests whose every sample tells which file and position it came from.
#include "app/Metronome.h"
#include "tests/support/ClickFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>

// Allocation counting replaces the global allocator, which the sanitizers own in their builds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESTRIN_COUNTS_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KESTRIN_COUNTS_ALLOCATIONS 0
#endif
#endif
#ifndef KESTRIN_COUNTS_ALLOCATIONS
#define KESTRIN_COUNTS_ALLOCATIONS 1
#endif

#if KESTRIN_COUNTS_ALLOCATIONS
namespace
{
thread_local long allocationsOnThisThread = 0;
}

// Every allocation of this program is counted where it reaches the C allocator: operator new gets there
// through malloc, and juce::HeapBlock (under every AudioBuffer) calls malloc, calloc and realloc itself.
extern "C"
{
void* __libc_malloc (std::size_t size);
void* __libc_calloc (std::size_t count, std::size_t size);
void* __libc_realloc (void* block, std::size_t size);

void* malloc (std::size_t size) noexcept
{
    ++allocationsOnThisThread;
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size) noexcept
{
    ++allocationsOnThisThread;
    return __libc_calloc (count, size);
}

void* realloc (void* block, std::size_t size) noexcept
{
    ++allocationsOnThisThread;
    return __libc_realloc (block, size);
}
}
#endif

namespace
{
constexpr int blockSize = 256;
constexpr double sampleRate = 48000.0;
using Samples = std::vector<float>;

/** Both click files, each a ramp of its own sign, so downbeat and beat samples cannot be mistaken. */
struct Clicks
{
    Samples downbeat, beat;
};

Clicks makeClicks (int downbeatLength, int beatLength)
{
    return { ClickFolder::ramp (downbeatLength, 0.5f, 1.0f / 4096.0f),
             ClickFolder::ramp (beatLength, -0.25f, -1.0f / 8192.0f) };
}

/** A program folder holding the two click files. */
struct ClickSetup
{
    ClickFolder folder;
    Clicks clicks;

    explicit ClickSetup (Clicks c) : clicks (std::move (c))
    {
        EXPECT_TRUE (folder.write (Metronome::downbeatFile, { clicks.downbeat }));
        EXPECT_TRUE (folder.write (Metronome::beatFile, { clicks.beat }));
    }
};

/** Renders one block per entry, setting the entry's beat before the block as the audio callback does,
    and returns what each output channel played, blocks joined. */
std::vector<Samples> renderBlocks (Metronome& metronome, const std::vector<uint8_t>& beatPerBlock,
                                   int channels = 2, int block = blockSize)
{
    std::vector<Samples> played ((size_t) channels);
    juce::AudioBuffer<float> buffer (channels, block);
    for (auto beat : beatPerBlock)
    {
        buffer.clear();
        metronome.setBeat (beat);
        metronome.render (juce::AudioSourceChannelInfo (&buffer, 0, block));
        for (int c = 0; c < channels; ++c)
            played[(size_t) c].insert (played[(size_t) c].end(), buffer.getReadPointer (c),
                                       buffer.getReadPointer (c) + block);
    }
    return played;
}

/** beat repeated for count blocks, for each pair in turn. */
std::vector<uint8_t> blocksOf (std::initializer_list<std::pair<uint8_t, int>> runs)
{
    std::vector<uint8_t> beats;
    for (auto [beat, count] : runs)
        beats.insert (beats.end(), (size_t) count, beat);
    return beats;
}

/** A click that starts at the first sample of a block. */
struct Onset
{
    int block;
    bool downbeat;
};

/** What must be heard: each click from its onset block until it ends or the next onset cuts it. */
Samples expectedSignal (const Clicks& clicks, int blocks, const std::vector<Onset>& onsets, float gain = 1.0f,
                        int block = blockSize)
{
    Samples expected ((size_t) (blocks * block), 0.0f);
    for (size_t i = 0; i < onsets.size(); ++i)
    {
        const auto& click = onsets[i].downbeat ? clicks.downbeat : clicks.beat;
        const int start = onsets[i].block * block;
        const int end = i + 1 < onsets.size() ? onsets[i + 1].block * block : blocks * block;
        for (int s = 0; s < (int) click.size() && start + s < end; ++s)
            expected[(size_t) (start + s)] = click[(size_t) s] * gain;
    }
    return expected;
}

bool silent (const Samples& samples)
{
    return std::all_of (samples.begin(), samples.end(), [] (float s) { return s == 0.0f; });
}
} // namespace

TEST (Metronome, ClicksStartAtTheBlockAfterEachBeatChangeAndPlayOnce)
{
    const struct
    {
        const char* name;
        int downbeatLength, beatLength;
        std::vector<uint8_t> beats;
        std::vector<Onset> onsets;
        int preparedBlock = blockSize;
    } cases[] = {
        { "a bar and the next downbeat", 600, 500, blocksOf ({ { 1, 4 }, { 2, 4 }, { 3, 4 }, { 4, 4 }, { 1, 4 } }),
          { { 0, true }, { 4, false }, { 8, false }, { 12, false }, { 16, true } } },
        { "one beat held for long plays once, then silence", 600, 500, blocksOf ({ { 1, 20 } }), { { 0, true } } },
        { "nothing before the first beat", 600, 500, blocksOf ({ { 0, 3 }, { 2, 3 } }), { { 3, false } } },
        { "a click longer than the beat is cut and restarts", 2000, 2000, blocksOf ({ { 2, 3 }, { 3, 5 } }),
          { { 0, false }, { 3, false } } },
        { "a change every block restarts every block", 600, 600, blocksOf ({ { 2, 1 }, { 3, 1 }, { 2, 1 }, { 1, 3 } }),
          { { 0, false }, { 1, false }, { 2, false }, { 3, true } } },
        { "blocks longer than announced", 600, 500, blocksOf ({ { 1, 3 }, { 2, 3 } }), { { 0, true }, { 3, false } },
          100 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ClickSetup setup (makeClicks (c.downbeatLength, c.beatLength));
        Metronome metronome (setup.folder.folder());
        ASSERT_TRUE (metronome.isReady());
        metronome.prepareToPlay (c.preparedBlock, sampleRate);

        const auto played = renderBlocks (metronome, c.beats);
        const auto expected = expectedSignal (setup.clicks, (int) c.beats.size(), c.onsets);
        EXPECT_EQ (played[0], expected);
        EXPECT_EQ (played[1], expected);
    }
}

TEST (Metronome, GainScalesTheClickWithoutLimiting)
{
    const struct
    {
        double gain;
        float applied;
    } cases[] = {
        { 1.0, 1.0f },
        { 0.0, 0.0f },
        { 2.0, 2.0f },
        { 0.5, 0.5f },
        // Not representable as a float: silence rather than infinities or NaNs on the device.
        { 1.0e300, 0.0f },
        { std::numeric_limits<double>::infinity(), 0.0f },
        { std::numeric_limits<double>::quiet_NaN(), 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.gain);
        ClickSetup setup (makeClicks (600, 500));
        Metronome metronome (setup.folder.folder());
        metronome.prepareToPlay (blockSize, sampleRate);
        metronome.setGain (c.gain);
        EXPECT_EQ (metronome.getGain(), c.applied);

        const auto played = renderBlocks (metronome, blocksOf ({ { 1, 3 }, { 2, 3 } }));
        const auto expected = expectedSignal (setup.clicks, 6, { { 0, true }, { 3, false } }, c.applied);
        EXPECT_EQ (played[0], expected);
        EXPECT_EQ (played[1], expected);
    }
}

TEST (Metronome, WithoutBothClickFilesItStaysSilent)
{
    const struct
    {
        const char* name;
        bool downbeat, beat;
    } cases[] = {
        { "downbeat only", true, false },
        { "beat only", false, true },
        { "neither", false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ClickFolder folder;
        const auto clicks = makeClicks (600, 500);
        if (c.downbeat)
        {
            ASSERT_TRUE (folder.write (Metronome::downbeatFile, { clicks.downbeat }));
        }
        if (c.beat)
        {
            ASSERT_TRUE (folder.write (Metronome::beatFile, { clicks.beat }));
        }

        Metronome metronome (folder.folder());
        EXPECT_FALSE (metronome.isReady());
        metronome.prepareToPlay (blockSize, sampleRate);
        const auto played = renderBlocks (metronome, blocksOf ({ { 1, 2 }, { 2, 2 } }));
        EXPECT_TRUE (silent (played[0]) && silent (played[1]));
    }
}

TEST (Metronome, ClickFilesThatAreNotSoundAreRefused)
{
    ClickFolder folder;
    const auto clicks = makeClicks (600, 500);
    ASSERT_TRUE (folder.write (Metronome::downbeatFile, { clicks.downbeat }));
    ASSERT_TRUE (folder.folder().getChildFile (Metronome::beatFile).replaceWithText ("RIFF, but not really"));
    EXPECT_FALSE (Metronome (folder.folder()).isReady());

    // A folder in place of the file.
    ASSERT_TRUE (folder.folder().getChildFile (Metronome::beatFile).deleteFile());
    ASSERT_TRUE (folder.folder().getChildFile (Metronome::beatFile).createDirectory());
    EXPECT_FALSE (Metronome (folder.folder()).isReady());
}

TEST (Metronome, OnlyTheFirstChannelOfAClickIsHeardOnEveryOutput)
{
    ClickFolder folder;
    const auto left = ClickFolder::ramp (700, 0.5f, 1.0f / 4096.0f);
    const Samples right (700, -0.9f);
    ASSERT_TRUE (folder.write (Metronome::downbeatFile, { left, right }));
    ASSERT_TRUE (folder.write (Metronome::beatFile, { right, left }));

    const Clicks heard { left, right };
    for (int outputs : { 1, 2, 3 })
    {
        SCOPED_TRACE (outputs);
        Metronome metronome (folder.folder());
        metronome.prepareToPlay (blockSize, sampleRate);
        const auto played = renderBlocks (metronome, blocksOf ({ { 1, 4 }, { 2, 4 } }), outputs);
        const auto expected = expectedSignal (heard, 8, { { 0, true }, { 4, false } });
        for (int c = 0; c < outputs; ++c)
            EXPECT_EQ (played[(size_t) c], expected) << "output " << c;
    }
}

TEST (Metronome, RendersOnlyTheRegionItIsGiven)
{
    ClickSetup setup (makeClicks (600, 500));
    Metronome metronome (setup.folder.folder());
    metronome.prepareToPlay (blockSize, sampleRate);
    metronome.setGain (2.0);

    constexpr int before = 44, after = 20;
    constexpr float untouched = 7.0f;
    juce::AudioBuffer<float> buffer (2, before + blockSize + after);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), untouched, buffer.getNumSamples());
    const juce::AudioSourceChannelInfo region (&buffer, before, blockSize);
    region.clearActiveBufferRegion();

    metronome.setBeat (1);
    metronome.render (region);
    for (int c = 0; c < 2; ++c)
    {
        for (int s = 0; s < buffer.getNumSamples(); ++s)
        {
            const bool inside = s >= before && s < before + blockSize;
            const float expected = inside ? 2.0f * setup.clicks.downbeat[(size_t) (s - before)] : untouched;
            ASSERT_EQ (buffer.getSample (c, s), expected) << "channel " << c << ", sample " << s;
        }
    }
}

TEST (Metronome, RenderingBlocksUpToTheAnnouncedSizeAllocatesNothing)
{
#if KESTRIN_COUNTS_ALLOCATIONS
    // The counter sees every way an audio buffer can allocate; each block escapes so that none is optimised away.
    static void* volatile escaped = nullptr;
    juce::HeapBlock<float> grown (16);
    const std::pair<const char*, std::function<void()>> allocations[] = {
        { "operator new", [] { escaped = std::make_unique<float[]> (1000).get(); } },
        { "HeapBlock (malloc)", [] { escaped = juce::HeapBlock<float> (1000).get(); } },
        { "HeapBlock (calloc)", [] { escaped = juce::HeapBlock<float> (1000, true).get(); } },
        { "HeapBlock::realloc", [&grown] { grown.realloc (100000); escaped = grown.get(); } },
    };
    for (const auto& [name, allocate] : allocations)
    {
        const auto before = allocationsOnThisThread;
        allocate();
        EXPECT_EQ (allocationsOnThisThread - before, 1) << name;
    }
    EXPECT_NE (escaped, nullptr);

    ClickSetup setup (makeClicks (3000, 2500));
    Metronome metronome (setup.folder.folder());
    metronome.prepareToPlay (512, sampleRate);

    juce::AudioBuffer<float> buffer (2, 512);
    const auto before = allocationsOnThisThread;
    for (int round = 0; round < 40; ++round)
    {
        for (int block : { 512, 100, 1, 512 })
        {
            buffer.clear();
            metronome.setBeat ((uint8_t) (1 + round % 4));
            metronome.render (juce::AudioSourceChannelInfo (&buffer, 0, block));
        }
    }
    EXPECT_EQ (allocationsOnThisThread - before, 0);
    EXPECT_NE (buffer.getSample (0, 0), 0.0f) << "the clicks were played";
#else
    GTEST_SKIP() << "allocation counting needs the plain allocator, not a sanitizer's";
#endif
}
