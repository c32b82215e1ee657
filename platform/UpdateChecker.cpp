#include "platform/UpdateChecker.h"

#include <mutex>

namespace
{
std::mutex stateLock;
UpdateCheckerState state;

void record (const char* call)
{
    state.calls.emplace_back (call);
}
} // namespace

extern "C" void win_sparkle_set_appcast_url (const char* url)
{
    const std::lock_guard<std::mutex> hold (stateLock);
    state.appcastUrl = url != nullptr ? url : "";
    record ("win_sparkle_set_appcast_url");
}

extern "C" void win_sparkle_set_eddsa_public_key (const char* publicKey)
{
    const std::lock_guard<std::mutex> hold (stateLock);
    state.publicKey = publicKey != nullptr ? publicKey : "";
    record ("win_sparkle_set_eddsa_public_key");
}

extern "C" void win_sparkle_init()
{
    const std::lock_guard<std::mutex> hold (stateLock);
    state.running = true;
    record ("win_sparkle_init");
}

extern "C" void win_sparkle_cleanup()
{
    const std::lock_guard<std::mutex> hold (stateLock);
    state.running = false;
    record ("win_sparkle_cleanup");
}

UpdateCheckerState updateCheckerState()
{
    const std::lock_guard<std::mutex> hold (stateLock);
    return state;
}
