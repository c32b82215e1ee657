#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <type_traits>

/** A second thread for one owner to split work with: runAlongside runs one job there while the caller
    runs another, and returns when both have finished. The thread starts at the first job and sleeps
    between jobs. One caller at a time; nothing is allocated per job. */
class HelperThread final
{
public:
    HelperThread() = default;
    ~HelperThread();

    HelperThread (const HelperThread&) = delete;
    HelperThread& operator= (const HelperThread&) = delete;

    /** Runs there on the helper and here on the calling thread; returns when both have returned. Runs
        both on the calling thread if the helper cannot be started. */
    template <typename Here, typename There>
    void runAlongside (Here&& here, There&& there)
    {
        using Job = std::remove_reference_t<There>;
        const bool started = start ([] (void* job) { (*static_cast<Job*> (job))(); }, &there);
        here();
        if (started)
            finish();
        else
            there();
    }

private:
    bool start (void (*call) (void*), void* job);
    void finish();
    void run();

    std::mutex lock;
    std::condition_variable jobPosted, jobDone;
    void (*pendingCall) (void*) = nullptr;
    void* pendingJob = nullptr;
    bool busy = false, quitting = false, failed = false;
    std::thread thread;
};
