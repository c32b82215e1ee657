#include "tests/support/PipeWireDaemon.h"

#include "tools/grab/PipeWireFrameReceiver.h"

#include <pipewire/pipewire.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
constexpr auto pollInterval = std::chrono::milliseconds (50);

// The stock minimal set without sound cards and without the realtime module; video conversion for the
// adapters of video streams.
const char* const daemonConfig = R"(
context.properties = {
    core.daemon = true
    core.name   = pipewire-0
    link.max-buffers = 16
}
context.spa-libs = {
    support.*       = support/libspa-support
    video.convert.* = videoconvert/libspa-videoconvert
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-profiler }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-device-factory }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    { name = libpipewire-module-access }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-session-manager }
]
context.objects = [
    { factory = metadata args = { metadata.name = default } }
    { factory = spa-node-factory
        args = { factory.name = support.node.driver node.name = Dummy-Driver node.group = pipewire.dummy priority.driver = 20000 } }
    { factory = spa-node-factory
        args = { factory.name = support.node.driver node.name = Freewheel-Driver priority.driver = 19000
                 node.group = pipewire.freewheel node.freewheel = true } }
]
)";

// Without D-Bus: no device monitors, no bluetooth, no flatpak portal; the default policy links streams
// to the objects they name.
const char* const managerConfig = R"(
context.properties = {
    log.level = 2
    wireplumber.script-engine = lua-scripting
    support.dbus = false
}
context.spa-libs = {
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-session-manager }
]
wireplumber.components = [
    { name = libwireplumber-module-lua-scripting, type = module }
    { name = main.lua, type = config/lua }
    { name = policy.lua, type = config/lua }
]
)";

const char* const managerMainScript = R"(
default_access.properties["enable-flatpak-portal"] = false
alsa_monitor.properties["alsa.reserve"] = false
default_access.enable()
)";

bool isInstalled (const char* package)
{
    const std::string command = std::string ("dpkg-query -W -f='${Status}' ") + package + " 2>/dev/null | grep -q 'install ok installed'";
    return std::system (command.c_str()) == 0;
}

void writeFile (const std::filesystem::path& path, const char* text)
{
    std::filesystem::create_directories (path.parent_path());
    std::ofstream (path) << text;
}

std::string tail (const std::string& path)
{
    std::ifstream in (path);
    std::string all ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    constexpr size_t shown = 600;
    return all.size() > shown ? all.substr (all.size() - shown) : all;
}

void setOrRestore (const char* name, bool had, const std::string& value)
{
    if (had)
        ::setenv (name, value.c_str(), 1);
    else
        ::unsetenv (name);
}

void terminate (pid_t& pid)
{
    if (pid <= 0)
        return;
    ::kill (pid, SIGTERM);
    PipeWireDaemon::finish (pid, 3000); // killed outright if it does not end by then
    pid = -1;
}

bool managerConnected()
{
    for (const auto& client : PipeWireFrameReceiver::listObjects (PW_TYPE_INTERFACE_Client, 500))
        if (client["application.name"] == "WirePlumber")
            return true;
    return false;
}
} // namespace

PipeWireDaemon::PipeWireDaemon()
{
    char pattern[] = "/tmp/kestrin-pipewire-XXXXXX";
    root = ::mkdtemp (pattern) != nullptr ? pattern : "";
    runtimeDir = root + "/run";
    std::filesystem::create_directories (runtimeDir);
    ::chmod (runtimeDir.c_str(), 0700);
    writeFile (root + "/pipewire.conf", daemonConfig);
    writeFile (root + "/wireplumber.conf", managerConfig);
    writeFile (root + "/config/wireplumber/main.lua.d/90-enable-all.lua", managerMainScript);
    std::filesystem::create_directories (root + "/state");

    // This process (the program under test) finds the daemon as a user's program would.
    if (const char* v = std::getenv ("XDG_RUNTIME_DIR"))
        hadRuntime = true, previousRuntime = v;
    if (const char* v = std::getenv ("PIPEWIRE_RUNTIME_DIR"))
        hadPipeWireRuntime = true, previousPipeWireRuntime = v;
    ::setenv ("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
    ::setenv ("PIPEWIRE_RUNTIME_DIR", runtimeDir.c_str(), 1);
    ::unsetenv ("PIPEWIRE_REMOTE");
}

PipeWireDaemon::~PipeWireDaemon()
{
    stop();
    setOrRestore ("XDG_RUNTIME_DIR", hadRuntime, previousRuntime);
    setOrRestore ("PIPEWIRE_RUNTIME_DIR", hadPipeWireRuntime, previousPipeWireRuntime);
    std::error_code ignored;
    if (! root.empty())
        std::filesystem::remove_all (root, ignored);
}

std::string PipeWireDaemon::missingPackages()
{
    std::string missing;
    for (const char* package : { "pipewire", "wireplumber", "gstreamer1.0-pipewire", "gstreamer1.0-tools",
                                 "gstreamer1.0-plugins-base", "gstreamer1.0-plugins-good" })
        if (! isInstalled (package))
        {
            if (! missing.empty())
                missing += ' ';
            missing += package;
        }
    return missing;
}

std::vector<std::string> PipeWireDaemon::childEnvironment() const
{
    static const char* const replaced[] = { "XDG_RUNTIME_DIR=", "PIPEWIRE_RUNTIME_DIR=", "PIPEWIRE_REMOTE=", "DBUS_SESSION_BUS_ADDRESS=",
                                            "XDG_CONFIG_HOME=", "XDG_STATE_HOME=", "GST_REGISTRY=" };
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        bool keep = true;
        for (const char* prefix : replaced)
            keep = keep && std::strncmp (*entry, prefix, std::strlen (prefix)) != 0;
        if (keep)
            environment.emplace_back (*entry);
    }
    environment.push_back ("XDG_RUNTIME_DIR=" + runtimeDir);
    environment.push_back ("PIPEWIRE_RUNTIME_DIR=" + runtimeDir);
    environment.push_back ("XDG_CONFIG_HOME=" + root + "/config");
    environment.push_back ("XDG_STATE_HOME=" + root + "/state");
    // One plugin registry for all tests: building it takes seconds.
    environment.push_back ("GST_REGISTRY=" + (std::filesystem::temp_directory_path() / ("kestrin-gst-registry-" + std::to_string (::getuid()) + ".bin")).string());
    return environment;
}

pid_t PipeWireDaemon::spawn (const std::vector<std::string>& arguments, const std::string& logName) const
{
    auto environment = childEnvironment();
    std::vector<char*> envp, argv;
    for (auto& entry : environment)
        envp.push_back (entry.data());
    envp.push_back (nullptr);
    auto args = arguments;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    const auto logPath = root + "/" + logName;
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init (&files);
    posix_spawn_file_actions_addopen (&files, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2 (&files, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    const int result = ::posix_spawnp (&pid, argv[0], &files, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&files);
    return result == 0 ? pid : -1;
}

bool PipeWireDaemon::hasEnded (pid_t pid, int& status)
{
    int raw = 0;
    const auto result = ::waitpid (pid, &raw, WNOHANG);
    if (result == 0)
        return false;
    status = result < 0 ? -2 : WIFEXITED (raw) ? WEXITSTATUS (raw) : 128 + WTERMSIG (raw);
    return true;
}

int PipeWireDaemon::finish (pid_t pid, int timeoutMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    for (;;)
    {
        int status = 0;
        if (hasEnded (pid, status))
            return status;
        if (std::chrono::steady_clock::now() >= until)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
            return -1;
        }
        std::this_thread::sleep_for (pollInterval);
    }
}

bool PipeWireDaemon::start()
{
    stop();
    whyNot.clear();
    const auto socket = runtimeDir + "/pipewire-0";
    std::error_code ignored;
    std::filesystem::remove (socket, ignored); // left by a daemon that was killed
    daemonPid = spawn ({ "pipewire", "-c", root + "/pipewire.conf" }, "pipewire.log");
    if (daemonPid <= 0)
    {
        whyNot = "pipewire could not be run";
        return false;
    }

    auto until = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (! std::filesystem::exists (socket))
    {
        if (std::chrono::steady_clock::now() > until || ::waitpid (daemonPid, nullptr, WNOHANG) == daemonPid)
        {
            whyNot = "pipewire did not start:\n" + tail (root + "/pipewire.log");
            daemonPid = -1;
            stop();
            return false;
        }
        std::this_thread::sleep_for (pollInterval);
    }

    managerPid = spawn ({ "wireplumber", "-c", root + "/wireplumber.conf" }, "wireplumber.log");
    until = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (managerPid <= 0 || ! managerConnected())
    {
        if (managerPid <= 0 || std::chrono::steady_clock::now() > until || ::waitpid (managerPid, nullptr, WNOHANG) == managerPid)
        {
            whyNot = "wireplumber did not connect:\n" + tail (root + "/wireplumber.log");
            managerPid = -1;
            stop();
            return false;
        }
        std::this_thread::sleep_for (pollInterval);
    }
    return true;
}

void PipeWireDaemon::stop()
{
    terminate (managerPid);
    terminate (daemonPid);
}
