#pragma once

#include "feed/WaveformFileSink.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

/** Writes waveform files on a thread of its own, so that syncing a large file to disk never holds up the
    receiver. The queue is bounded in files and bytes: a file that does not fit is refused and is simply
    asked for again later. Files are written atomically and never replace a file that exists. Pending
    files are written before the writer goes. */
class CacheFileWriter final : public WaveformFileSink
{
public:
    static constexpr size_t maximumQueuedFiles = 8;
    static constexpr size_t maximumQueuedBytes = 256u << 20;

    CacheFileWriter();
    ~CacheFileWriter() override;

    bool write (const juce::File& file, std::vector<uint8_t> bytes, const std::function<void()>& whenWritten) override;

    /** Waits until every file taken so far is written (tests and shutdown). */
    void waitUntilIdle();

private:
    struct Job
    {
        juce::File file;
        std::vector<uint8_t> bytes;
        std::function<void()> whenWritten;
    };

    void run();

    std::mutex lock;
    std::condition_variable wake, idle;
    std::deque<Job> queue;
    size_t queuedBytes = 0;
    bool busy = false;
    bool stopping = false;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CacheFileWriter)
};
