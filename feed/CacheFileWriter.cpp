#include "feed/CacheFileWriter.h"

#include "platform/AtomicFile.h"

CacheFileWriter::CacheFileWriter() : thread ([this] { run(); })
{
}

CacheFileWriter::~CacheFileWriter()
{
    {
        const std::lock_guard<std::mutex> hold (lock);
        stopping = true;
    }
    wake.notify_all();
    thread.join();
}

bool CacheFileWriter::write (const juce::File& file, std::vector<uint8_t> bytes, const std::function<void()>& whenWritten)
{
    {
        const std::lock_guard<std::mutex> hold (lock);
        if (stopping || queue.size() >= maximumQueuedFiles || queuedBytes + bytes.size() > maximumQueuedBytes)
            return false;
        queuedBytes += bytes.size();
        queue.push_back ({ file, std::move (bytes), whenWritten });
    }
    wake.notify_one();
    return true;
}

void CacheFileWriter::waitUntilIdle()
{
    std::unique_lock<std::mutex> hold (lock);
    idle.wait (hold, [this] { return queue.empty() && ! busy; });
}

void CacheFileWriter::run()
{
    std::unique_lock<std::mutex> hold (lock);
    for (;;)
    {
        wake.wait (hold, [this] { return stopping || ! queue.empty(); });
        if (queue.empty())
            return; // stopping, and everything taken is written

        auto job = std::move (queue.front());
        queue.pop_front();
        queuedBytes -= job.bytes.size();
        busy = true;
        hold.unlock();

        // No lock is held across the write, so the receiver can queue the next file meanwhile.
        const bool written = job.file.getParentDirectory().createDirectory()
                             && writeFileAtomically (job.file, job.bytes.data(), job.bytes.size(), ExistingFile::keep);
        if (written && job.whenWritten)
            job.whenWritten();

        hold.lock();
        busy = false;
        idle.notify_all();
    }
}
