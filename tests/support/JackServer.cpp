#include "tests/support/JackServer.h"

#include <jack/jack.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
constexpr auto startTimeout = std::chrono::seconds (10);
constexpr auto stopTimeout = std::chrono::seconds (5);
constexpr auto pollInterval = std::chrono::milliseconds (50);

/** A client that only asks whether the named server answers; it never starts one. */
bool serverAnswers (const std::string& name)
{
    jack_status_t status {};
    auto* client = jack_client_open ("kestrin-probe", (jack_options_t) (JackNoStartServer | JackServerName), &status,
                                     name.c_str());
    if (client == nullptr)
        return false;
    jack_client_close (client);
    return true;
}

/** Waits for the child to end, up to the timeout; true when it has. */
bool reaped (pid_t pid, std::chrono::milliseconds timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    do
    {
        const auto result = ::waitpid (pid, nullptr, WNOHANG);
        if (result == pid || (result < 0 && errno == ECHILD))
            return true;
        std::this_thread::sleep_for (pollInterval);
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

std::string tail (const std::string& path)
{
    std::ifstream in (path);
    std::stringstream text;
    text << in.rdbuf();
    const auto all = text.str();
    constexpr size_t shown = 600;
    return all.size() > shown ? all.substr (all.size() - shown) : all;
}
} // namespace

JackServer::JackServer (int sampleRate, int periodFrames)
{
    // Silence JACK's own complaints while probing names that have no server.
    jack_set_error_function ([] (const char*) {});
    jack_set_info_function ([] (const char*) {});

    for (int attempt = 0; serverName.empty() || serverAnswers (serverName); ++attempt)
        serverName = "kestrin-test-" + std::to_string (::getpid()) + "-" + std::to_string (attempt);

    logPath = "/tmp/" + serverName + ".log";

    const std::string rate = std::to_string (sampleRate), period = std::to_string (periodFrames);
    // Synchronous mode: each cycle waits until every client has finished its block, so a busy machine
    // delays a cycle instead of letting one client read another's half-written output.
    const char* argv[] = { "jackd", "--no-realtime", "--sync", "-d", "dummy",
                           "-r", rate.c_str(), "-p", period.c_str(), nullptr };

    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::strncmp (*entry, "JACK_DEFAULT_SERVER=", 20) != 0)
            environment.emplace_back (*entry);
    environment.push_back ("JACK_DEFAULT_SERVER=" + serverName);
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back (entry.data());
    envp.push_back (nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init (&files);
    posix_spawn_file_actions_addopen (&files, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2 (&files, STDOUT_FILENO, STDERR_FILENO);
    const int spawned = ::posix_spawnp (&pid, "jackd", &files, nullptr, const_cast<char**> (argv), envp.data());
    posix_spawn_file_actions_destroy (&files);

    if (spawned != 0)
    {
        pid = -1;
        whyNot = std::string ("jackd could not be run: ") + std::strerror (spawned);
        return;
    }

    const auto until = std::chrono::steady_clock::now() + startTimeout;
    while (std::chrono::steady_clock::now() < until)
    {
        if (::waitpid (pid, nullptr, WNOHANG) == pid)
        {
            pid = -1;
            whyNot = "jackd ended at start:\n" + tail (logPath);
            return;
        }
        if (serverAnswers (serverName))
        {
            running = true;
            return;
        }
        std::this_thread::sleep_for (pollInterval);
    }
    whyNot = "jackd did not answer within 10 s:\n" + tail (logPath);
    stop();
}

JackServer::~JackServer()
{
    stop();
    std::remove (logPath.c_str());
}

void JackServer::stop()
{
    running = false;
    if (pid <= 0)
        return;

    ::kill (pid, SIGTERM);
    if (! reaped (pid, stopTimeout))
    {
        ::kill (pid, SIGKILL);
        reaped (pid, stopTimeout);
    }
    pid = -1;

    // A server or client that did not end cleanly leaves its shared memory behind, named after the server.
    const std::string ownName = "_" + serverName + "_";
    std::vector<std::filesystem::path> leftovers;
    std::error_code error;
    std::filesystem::directory_iterator entry ("/dev/shm", error), end;
    for (; ! error && entry != end; entry.increment (error))
        if (entry->path().filename().string().find (ownName) != std::string::npos)
            leftovers.push_back (entry->path());
    for (const auto& path : leftovers)
        std::filesystem::remove (path, error);
}
