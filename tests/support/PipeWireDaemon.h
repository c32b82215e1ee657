#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

/** A PipeWire daemon of the test's own with a headless wireplumber, in a runtime folder of its own.
    The constructor points this process at that folder (PIPEWIRE_RUNTIME_DIR, XDG_RUNTIME_DIR) and writes
    the configurations; start and stop run and end the two processes by their ids, so a test can also
    begin without a daemon or kill and restart it. The folder goes with the object. */
class PipeWireDaemon final
{
public:
    PipeWireDaemon();
    ~PipeWireDaemon();
    PipeWireDaemon (const PipeWireDaemon&) = delete;
    PipeWireDaemon& operator= (const PipeWireDaemon&) = delete;

    /** Empty when the Debian packages (pipewire, wireplumber, gstreamer1.0-pipewire) are there. */
    static std::string missingPackages();

    /** Starts both and waits until the session manager is connected; false with the reason in failure(). */
    bool start();
    void stop();
    bool isRunning() const { return daemonPid > 0; }
    const std::string& failure() const { return whyNot; }

    /** The environment for programs run against this daemon (gst-launch-1.0 and friends). */
    std::vector<std::string> childEnvironment() const;
    const std::string& folder() const { return root; }

    /** Runs a program with childEnvironment(); its output goes to a log in the folder. -1 if it failed to run. */
    pid_t spawn (const std::vector<std::string>& arguments, const std::string& logName) const;
    /** Waits for the process, up to the time; its exit status, or -1 when it was still running and got killed. */
    static int finish (pid_t pid, int timeoutMs);
    /** True once the process has ended, with its exit status; it is reaped then. */
    static bool hasEnded (pid_t pid, int& status);

private:
    std::string root, runtimeDir;
    std::string previousRuntime, previousPipeWireRuntime;
    bool hadRuntime = false, hadPipeWireRuntime = false;
    pid_t daemonPid = -1, managerPid = -1;
    std::string whyNot;
};
