#include "platform/TerminationSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
const int handledSignals[] = { SIGINT, SIGTERM, SIGHUP };
std::atomic<int> writeEnd { -1 };

void onSignal (int signal)
{
    const int saved = errno;
    const auto byte = (char) signal;
    if (const int fd = writeEnd.load(); fd >= 0)
        [[maybe_unused]] const auto written = ::write (fd, &byte, 1);
    errno = saved;
}
} // namespace

TerminationSignals::TerminationSignals (std::function<void()> callback) : onTerminate (std::move (callback))
{
    int ends[2];
    if (::pipe2 (ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    readEnd = ends[0];
    writeEnd = ends[1];
    juce::LinuxEventLoop::registerFdCallback (readEnd, [this] (int) { drain(); });

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int s : handledSignals)
        ::sigaction (s, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    if (readEnd < 0)
        return;

    for (const int s : handledSignals)
        ::signal (s, SIG_DFL);
    juce::LinuxEventLoop::unregisterFdCallback (readEnd);
    ::close (writeEnd.exchange (-1));
    ::close (readEnd);
}

void TerminationSignals::drain()
{
    char bytes[16];
    bool signalled = false;
    while (::read (readEnd, bytes, sizeof (bytes)) > 0)
        signalled = true;
    if (signalled && onTerminate)
        onTerminate();
}
