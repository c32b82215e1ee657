#pragma once

#include <string>
#include <sys/types.h>

/** A JACK server of the test's own for the life of the object: the dummy driver, which a timer paces at
    real time with no sound card, in synchronous mode, under a server name no other server uses (clients
    find it through JACK_DEFAULT_SERVER). Stopped by its process id. */
class JackServer final
{
public:
    JackServer (int sampleRate, int periodFrames);
    ~JackServer();
    JackServer (const JackServer&) = delete;
    JackServer& operator= (const JackServer&) = delete;

    /** True once clients can connect. */
    bool isRunning() const { return running; }

    /** Why the server is not running, with the end of its output. */
    const std::string& failure() const { return whyNot; }

    const std::string& name() const { return serverName; }

private:
    void stop();

    std::string serverName;
    std::string logPath;
    pid_t pid = -1;
    bool running = false;
    std::string whyNot;
};
