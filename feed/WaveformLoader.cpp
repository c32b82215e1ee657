#include "feed/WaveformLoader.h"

#include "feed/WaveformCache.h"

namespace
{
constexpr int stopTimeoutMs = 5000;
constexpr int idleWaitMs = 1000;
} // namespace

std::shared_ptr<WaveformLoader> WaveformLoader::getShared()
{
    static std::mutex sharedLock;
    static std::weak_ptr<WaveformLoader> shared;
    const std::lock_guard<std::mutex> hold (sharedLock);
    auto loader = shared.lock();
    if (loader == nullptr)
    {
        loader = std::make_shared<WaveformLoader>();
        shared = loader;
    }
    return loader;
}

WaveformLoader::WaveformLoader() : juce::Thread ("Waveform loader")
{
    startThread (juce::Thread::Priority::low);
}

WaveformLoader::~WaveformLoader()
{
    signalThreadShouldExit();
    wake.signal();
    stopThread (stopTimeoutMs);
}

std::shared_ptr<WaveformLoader::Job> WaveformLoader::load (const juce::String& key, bool reuse)
{
    const auto file = waveformCachePath (key);
    if (file == juce::File() || ! file.existsAsFile())
        return nullptr;

    {
        const std::lock_guard<std::mutex> hold (lock);
        // Forget the entries nobody holds any more, so the maps stay as small as what is in use.
        std::erase_if (loaded, [] (const auto& entry) { return entry.second.expired(); });
        std::erase_if (inFlight, [] (const auto& entry) { return entry.second.expired(); });
        if (reuse)
        {
            if (const auto found = loaded.find (key); found != loaded.end())
                if (auto data = found->second.lock())
                {
                    auto job = std::make_shared<Job> (key);
                    job->result = std::move (data);
                    job->finished = true;
                    return job;
                }
            if (const auto found = inFlight.find (key); found != inFlight.end())
                if (auto job = found->second.lock())
                    return job;
        }
    }

    auto job = std::make_shared<Job> (key);
    if (file.getSize() <= synchronousBytes)
    {
        ++reads;
        job->result = readWaveformDataFile (key, verticalScale);
        job->finished = true;
        const std::lock_guard<std::mutex> hold (lock);
        if (job->result != nullptr)
            loaded[key] = job->result;
        return job;
    }

    {
        const std::lock_guard<std::mutex> hold (lock);
        queue.push_back (job);
        inFlight[key] = job;
    }
    wake.signal();
    return job;
}

void WaveformLoader::run()
{
    while (! threadShouldExit())
    {
        std::shared_ptr<Job> job;
        {
            const std::lock_guard<std::mutex> hold (lock);
            // A job only the queue still holds was given up by its users: it is dropped unread.
            while (! queue.empty() && job == nullptr)
            {
                if (queue.front().use_count() > 1)
                    job = queue.front();
                queue.pop_front();
            }
        }
        if (job == nullptr)
        {
            wake.wait (idleWaitMs);
            continue;
        }

        ++reads;
        auto result = readWaveformDataFile (job->key, verticalScale);
        {
            const std::lock_guard<std::mutex> hold (lock);
            if (result != nullptr)
                loaded[job->key] = result;
        }
        job->result = std::move (result);
        job->finished.store (true, std::memory_order_release);
    }
}
