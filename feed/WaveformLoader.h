#pragma once

#include "feed/WaveformData.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

/** Reads cache files into WaveformData for the views and the compositor. A small file is read at once;
    a large one (up to the point maximum: tens of milliseconds) on a thread of the loader's own, so that
    the message thread never stalls on it, and the caller picks the result up on a later pass. A key
    already loaded by another user, or being read for one, is shared rather than read again.

    All calls on the message thread; the loader's thread only reads files and fills jobs. */
class WaveformLoader final : private juce::Thread
{
public:
    /** One read. finished turns true once, after result is set (nullptr when the read failed). */
    struct Job
    {
        explicit Job (const juce::String& k) : key (k) {}
        const juce::String key;
        std::atomic<bool> finished { false };
        std::shared_ptr<const WaveformData> result;
    };

    /** Files up to this size are read on the caller's thread: a few milliseconds at most. */
    static constexpr juce::int64 synchronousBytes = 1 << 20;
    static constexpr float verticalScale = 0.9f;

    /** The loader of this process, shared by every view and the compositor while any of them holds it. */
    static std::shared_ptr<WaveformLoader> getShared();

    WaveformLoader();
    ~WaveformLoader() override;

    /** Starts reading the key's cache file; nullptr when there is no such file (nothing to wait for).
        With reuse, a waveform of the key that another user holds, or a read of it in progress, is shared. */
    std::shared_ptr<Job> load (const juce::String& key, bool reuse);

    /** Files read so far, at once or on the loader's thread (tests and diagnostics). */
    int getReads() const { return reads.load(); }

private:
    void run() override;

    std::mutex lock; // guards queue and loaded; never held across a read
    std::deque<std::shared_ptr<Job>> queue;
    std::map<juce::String, std::weak_ptr<Job>> inFlight;
    std::map<juce::String, std::weak_ptr<const WaveformData>> loaded;
    juce::WaitableEvent wake;
    std::atomic<int> reads { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformLoader)
};
