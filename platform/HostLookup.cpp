#include "platform/HostLookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace
{
// A DNS name is at most 253 characters; anything longer cannot resolve and is not looked up.
constexpr int longestHostName = 253;
} // namespace

struct HostLookup::State
{
    std::mutex mutex;
    juce::String wanted;
    uint64_t generation = 0;
    bool pending = false;
    bool workerRunning = false;
    std::optional<Result> result;

    /** The worker: looks up the newest request until none is left. Holds the lock only to copy. */
    static void work (std::shared_ptr<State> self)
    {
        for (;;)
        {
            juce::String host;
            uint64_t generation = 0;
            {
                const std::lock_guard<std::mutex> hold (self->mutex);
                if (! self->pending)
                {
                    self->workerRunning = false;
                    return;
                }
                self->pending = false;
                host = self->wanted;
                generation = self->generation;
            }

            auto address = resolve (host);

            const std::lock_guard<std::mutex> hold (self->mutex);
            if (generation == self->generation)
                self->result = Result { host, std::move (address) };
        }
    }
};

HostLookup::HostLookup() : state (std::make_shared<State>())
{
}

HostLookup::~HostLookup()
{
    cancel();
}

void HostLookup::request (const juce::String& host)
{
    const std::lock_guard<std::mutex> hold (state->mutex);
    state->wanted = host;
    state->pending = true;
    ++state->generation;
    state->result.reset();
    if (state->workerRunning)
        return;

    try
    {
        std::thread (State::work, state).detach();
        state->workerRunning = true;
    }
    catch (const std::system_error&)
    {
        // No thread to be had: the name counts as unresolved rather than being looked up here.
        state->pending = false;
        state->result = Result { host, {} };
    }
}

void HostLookup::cancel()
{
    const std::lock_guard<std::mutex> hold (state->mutex);
    ++state->generation;
    state->pending = false;
    state->result.reset();
}

std::optional<HostLookup::Result> HostLookup::takeResult()
{
    const std::lock_guard<std::mutex> hold (state->mutex);
    auto result = std::move (state->result);
    state->result.reset();
    return result;
}

juce::String HostLookup::resolve (const juce::String& host)
{
    if (host.isEmpty() || host.length() > longestHostName)
        return {};

    addrinfo hints {};
    hints.ai_family = AF_INET; // the OSC sender's socket is IPv4
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo (host.toRawUTF8(), nullptr, &hints, &found) != 0 || found == nullptr)
        return {};

    juce::String address;
    for (auto* entry = found; entry != nullptr && address.isEmpty(); entry = entry->ai_next)
    {
        if (entry->ai_family != AF_INET || entry->ai_addr == nullptr)
            continue;
        char text[INET_ADDRSTRLEN] {};
        const auto* ipv4 = reinterpret_cast<const sockaddr_in*> (entry->ai_addr);
        if (::inet_ntop (AF_INET, &ipv4->sin_addr, text, sizeof (text)) != nullptr)
            address = text;
    }
    ::freeaddrinfo (found);
    return address;
}
