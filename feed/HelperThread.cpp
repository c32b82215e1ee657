#include "feed/HelperThread.h"

#include <pthread.h>

#include <system_error>

HelperThread::~HelperThread()
{
    {
        const std::lock_guard<std::mutex> hold (lock);
        quitting = true;
    }
    jobPosted.notify_one();
    if (thread.joinable())
        thread.join();
}

bool HelperThread::start (void (*call) (void*), void* job)
{
    if (! thread.joinable() && ! failed)
    {
        try
        {
            thread = std::thread ([this] { run(); });
            pthread_setname_np (thread.native_handle(), "kestrin:helper");
        }
        catch (const std::system_error&)
        {
            // Out of threads: the work is done on the caller's thread alone.
            failed = true;
        }
    }
    if (! thread.joinable())
        return false;

    {
        const std::lock_guard<std::mutex> hold (lock);
        pendingCall = call;
        pendingJob = job;
        busy = true;
    }
    jobPosted.notify_one();
    return true;
}

void HelperThread::finish()
{
    std::unique_lock<std::mutex> hold (lock);
    jobDone.wait (hold, [this] { return ! busy; });
}

void HelperThread::run()
{
    std::unique_lock<std::mutex> hold (lock);
    for (;;)
    {
        jobPosted.wait (hold, [this] { return pendingCall != nullptr || quitting; });
        if (quitting)
            return;
        const auto call = pendingCall;
        auto* job = pendingJob;
        pendingCall = nullptr;
        hold.unlock();
        call (job);
        hold.lock();
        busy = false;
        jobDone.notify_one();
    }
}
