#pragma once

#include <chrono>
#include <thread>

/** Polls until the condition holds or the time runs out; true when it held. */
template <typename Condition>
bool eventually (Condition condition, int timeoutMs = 2000, int pollMs = 5)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (std::chrono::steady_clock::now() < until)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (pollMs));
    }
    return condition();
}
