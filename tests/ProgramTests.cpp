// Start to screen: the real program in a temporary HOME on this test's own X display, fed over UDP.
#include "app/SettingsFile.h"
#include "settings/SettingsWindowComponent.h"
#include "tests/support/ProgramWindow.h"
#include "tests/support/TempHome.h"
#include "tests/support/UdpPeer.h"
#include "tools/wire/DatagramWriter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

TEST (Program, StartsAppliesItsSettingsAndShowsTheDecks)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display";

    TempHome home;
    Settings stored;
    stored.port = UdpPeer::freePort();
    ASSERT_TRUE (saveSettings (stored, std::nullopt));

    juce::ChildProcess program;
    ASSERT_TRUE (program.start (juce::StringArray { "/usr/bin/env", "HOME=" + home.folder().getFullPathName(),
                                                    KESTRIN_PROGRAM_PATH },
                                0));

    const auto window = waitForProgramWindow();
    ASSERT_FALSE (window.isEmpty()) << "the window did not appear";
    EXPECT_EQ (window.getWidth(), 1200);
    EXPECT_EQ (window.getHeight(), 900);

    // Choose deck 2 as live.
    const int panelX = window.getX() + 780, panelY2 = window.getY() + 76 + 201 + 10;
    const auto live = liveButtonPosition (window, 2);
    runShellCommand ("xdotool mousemove " + juce::String (live.x) + " " + juce::String (live.y) + " click 1");

    UdpPeer server;
    Deck deck;
    deck.deck = 2;
    deck.beat = 2;
    for (int i = 0; i < 20; ++i, juce::Thread::sleep (50))
    {
        server.sendTo (stored.port, encodeDeckDatagram (deck));
        server.sendTo (stored.port, encodeMetaDatagram ({ 2, "Warehouse 9", "Concrete Echo", "Basement Tapes", "" }));
    }

    const auto shot = juce::File (KESTRIN_SCREENSHOT_DIR).getChildFile ("program-start.png");
    shot.getParentDirectory().createDirectory();
    runShellCommand ("/usr/bin/import-im6.q16 -window root " + shot.getFullPathName().quoted());
    program.kill();
    std::printf ("screenshot: %s\n", shot.getFullPathName().toRawUTF8());

    const auto image = juce::ImageFileFormat::loadFrom (shot);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getPixelAt (panelX + 390, panelY2 + 170), juce::Colour (0xff3c5f3c)) << "deck 2 is live (green)";
    EXPECT_EQ (image.getPixelAt (panelX + 390, panelY2 - 30), juce::Colour (0xff323232)) << "deck 1 is not";
    // Beat 2 lights the second cell: x = 100 + 59 .. +37, y = 15 .. 25 of the panel.
    EXPECT_EQ (image.getPixelAt (panelX + 100 + 59 + 18, panelY2 + 20), juce::Colour (0xffff465d));
    EXPECT_EQ (image.getPixelAt (panelX + 100 + 18, panelY2 + 20), juce::Colour (0xff969696));
}

namespace
{
/** The program in a temporary HOME, listening on a free port, without the shared picture (which costs
    a core under software OpenGL and is not what these tests look at). */
struct StartedProgram
{
    TempHome home;
    juce::ChildProcess process;
    uint16_t port = UdpPeer::freePort();
    Settings stored;

    /** change, when given, adjusts the stored settings (and may put files into the home) before the start. */
    explicit StartedProgram (const std::function<void (Settings&, const TempHome&)>& change = {})
    {
        stored.port = port;
        stored.syphonSpoutEnabled = false;
        if (change)
            change (stored, home);
        saveSettings (stored, std::nullopt);
        process.start (juce::StringArray { "/usr/bin/env", "HOME=" + home.folder().getFullPathName(), KESTRIN_PROGRAM_PATH }, 0);
    }

    ~StartedProgram() { process.kill(); }

    juce::String windowId()
    {
        juce::String id;
        for (int i = 0; i < 100 && id.isEmpty(); ++i, juce::Thread::sleep (100))
            id = programWindowId();
        return id;
    }
};

juce::String sizeHints (const juce::String& windowId)
{
    return runShellCommand ("xprop -id " + windowId + " WM_NORMAL_HINTS");
}
} // namespace

TEST (Program, TellsTheWindowManagerItsSizeLimits)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display";

    StartedProgram program;
    const auto id = program.windowId();
    ASSERT_TRUE (id.isNotEmpty()) << "the window did not appear";

    const auto expectLimits = [&] (const char* when)
    {
        const auto hints = sizeHints (id);
        EXPECT_TRUE (hints.contains ("program specified minimum size: 800 by 600")) << when << ":\n" << hints;
        EXPECT_TRUE (hints.contains ("program specified maximum size: 1400 by 1000")) << when << ":\n" << hints;
    };
    juce::Thread::sleep (300); // whatever the framework does once the window is up
    expectLimits ("shown");

    // A resize from outside, as a window manager makes one, keeps them.
    runShellCommand ("xdotool windowsize " + id + " 1000 700");
    for (int i = 0; i < 50 && programWindowGeometry().getWidth() != 1000; ++i)
        juce::Thread::sleep (50);
    juce::Thread::sleep (200);
    expectLimits ("resized");
}

TEST (Program, AnswersVersionAndHelpWithoutADisplay)
{
    for (const char* option : { "--version", "--help" })
    {
        SCOPED_TRACE (option);
        TempHome home;
        juce::ChildProcess process;
        ASSERT_TRUE (process.start (juce::StringArray { "/usr/bin/env", "-u", "DISPLAY", "HOME=" + home.folder().getFullPathName(),
                                                        KESTRIN_PROGRAM_PATH, option }));
        const auto output = process.readAllProcessOutput();
        ASSERT_TRUE (process.waitForProcessToFinish (10000));
        EXPECT_EQ (process.getExitCode(), 0u);
        if (juce::String (option) == "--version")
        {
            EXPECT_EQ (output, juce::String ("KestrinViewerLite ") + KESTRIN_VERSION + "\n");
        }
        else
        {
            EXPECT_TRUE (output.startsWith ("Usage: KestrinViewerLite")) << output;
            EXPECT_TRUE (output.contains (home.appData().getChildFile ("KestrinViewer/settings_lite.json").getFullPathName())) << output;
            EXPECT_TRUE (output.contains (juce::File (KESTRIN_PROGRAM_PATH).getSiblingFile ("Resources/audio").getFullPathName())) << output;
        }
    }
}

namespace
{
/** The process id of the program that this process started, found among its children in /proc. */
int programProcessId()
{
    namespace fs = std::filesystem;
    std::error_code error;
    for (const auto& task : fs::directory_iterator ("/proc/self/task", error))
    {
        std::ifstream children (task.path() / "children");
        for (int id = 0; children >> id;)
            if (fs::read_symlink ("/proc/" + std::to_string (id) + "/exe", error) == fs::path (KESTRIN_PROGRAM_PATH))
                return id;
    }
    return 0;
}

/** The names below the folder, sorted. */
juce::String listing (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, true))
        names.add (file.getRelativePathFrom (folder));
    names.sort (false);
    return names.joinIntoString (", ");
}

/** True when the process holds a UDP socket bound to the IPv4 address (dotted) and port. */
bool holdsUdpSocket (int pid, const juce::String& address, int port)
{
    namespace fs = std::filesystem;
    const fs::path proc = "/proc/" + std::to_string (pid);
    std::error_code error;
    juce::StringArray inodes;
    for (const auto& fd : fs::directory_iterator (proc / "fd", error))
        if (const juce::String target (fs::read_symlink (fd.path(), error).string()); target.startsWith ("socket:["))
            inodes.add (target.fromFirstOccurrenceOf ("[", false, false).upToFirstOccurrenceOf ("]", false, false));

    // /proc/net/udp lists the local address as the address's bytes in host order, in hex.
    const auto bytes = juce::StringArray::fromTokens (address, ".", {});
    const auto local = juce::String::toHexString (bytes[3].getIntValue()).paddedLeft ('0', 2)
                       + juce::String::toHexString (bytes[2].getIntValue()).paddedLeft ('0', 2)
                       + juce::String::toHexString (bytes[1].getIntValue()).paddedLeft ('0', 2)
                       + juce::String::toHexString (bytes[0].getIntValue()).paddedLeft ('0', 2) + ":"
                       + juce::String::toHexString (port).paddedLeft ('0', 4);
    // Files in /proc have no size, so they are read as streams.
    std::ifstream table (proc / "net/udp");
    for (std::string line; std::getline (table, line);)
    {
        auto fields = juce::StringArray::fromTokens (juce::String (line), false);
        fields.removeEmptyStrings();
        constexpr int localAddressField = 1, inodeField = 9;
        if (fields.size() > inodeField && fields[localAddressField].equalsIgnoreCase (local) &&
            inodes.contains (fields[inodeField]))
            return true;
    }
    return false;
}

/** What a path is, without following a last link: kind, identity, size, modification time and link target. */
juce::String describePath (const juce::File& path)
{
    struct stat info {};
    if (::lstat (path.getFullPathName().toRawUTF8(), &info) != 0)
        return "missing";
    return juce::String::formatted ("mode %o inode %llu size %lld modified %lld.%09ld", (unsigned) info.st_mode,
                                    (unsigned long long) info.st_ino, (long long) info.st_size,
                                    (long long) info.st_mtim.tv_sec, info.st_mtim.tv_nsec)
           + " -> " + path.getLinkedTarget().getFullPathName();
}

/** Leaves a Unix-domain socket's file at the path, as a program that listened there would. */
bool makeSocketFile (const juce::File& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    path.getFullPathName().copyToUTF8 (address.sun_path, sizeof (address.sun_path));
    const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
    const bool bound = fd >= 0 && ::bind (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
    if (fd >= 0)
        ::close (fd);
    return bound;
}
} // namespace

// A settings file that is not a regular file is not read: the program starts as on a first start (on the
// default listen address and port) and leaves the path exactly as it was.
TEST (Program, StartsOnTheDefaultsWhenTheSettingsFileIsNoRegularFile)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display";

    const Settings defaults;
    const std::pair<const char*, std::function<bool (const juce::File&)>> cases[] = {
        { "a FIFO", [] (const juce::File& f) { return ::mkfifo (f.getFullPathName().toRawUTF8(), 0644) == 0; } },
        { "a link to /dev/zero", [] (const juce::File& f) { return juce::File ("/dev/zero").createSymbolicLink (f, false); } },
        { "a socket", makeSocketFile },
        { "a folder", [] (const juce::File& f) { return f.createDirectory().wasOk(); } },
    };

    for (const auto& [kind, make] : cases)
    {
        SCOPED_TRACE (kind);
        TempHome home;
        const auto folder = home.appData().getChildFile ("KestrinViewer");
        ASSERT_TRUE (folder.createDirectory());
        const auto file = folder.getChildFile ("settings_lite.json");
        ASSERT_TRUE (make (file));
        const auto before = describePath (file);
        const auto namesBefore = listing (folder);

        juce::ChildProcess program;
        ASSERT_TRUE (program.start (juce::StringArray { "/usr/bin/env", "HOME=" + home.folder().getFullPathName(),
                                                        KESTRIN_PROGRAM_PATH },
                                    0));
        juce::String window;
        for (int i = 0; i < 100 && window.isEmpty() && program.isRunning(); ++i, juce::Thread::sleep (100))
            window = programWindowId();
        EXPECT_TRUE (window.isNotEmpty()) << "the window did not appear";

        const int pid = programProcessId();
        bool listening = false;
        for (int i = 0; i < 50 && ! listening && pid > 0; ++i, juce::Thread::sleep (100))
            listening = holdsUdpSocket (pid, defaults.ipAddress, defaults.port);
        EXPECT_TRUE (listening) << "listening on the default address and port";

        program.kill();
        program.waitForProcessToFinish (5000);
        EXPECT_EQ (describePath (file), before);
        EXPECT_EQ (listing (folder), namesBefore);
    }
}

// The program as shipped has no engine to run a .tox on this system. With the output on and a file
// chosen, the settings window's TouchEngine page says so, in the error colour, instead of "Loaded.".
TEST (Program, TouchEnginePageSaysTheEngineIsNotAvailable)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display";

    bool toxWritten = false;
    StartedProgram program ([&] (Settings& settings, const TempHome& home)
                            {
                                const auto tox = home.folder().getChildFile ("show.tox");
                                toxWritten = tox.replaceWithText ("x");
                                settings.touchEngineEnabled = true;
                                settings.toxFile = tox.getFullPathName();
                            });
    ASSERT_TRUE (toxWritten);
    const auto& stored = program.stored;
    const auto window = waitForProgramWindow();
    ASSERT_FALSE (window.isEmpty()) << "the window did not appear";

    // The cog, 60 px from the right in the 56 px header; then the sidebar's fifth button, "TouchEngine".
    constexpr int cogFromRight = 60 - 20, headerMiddle = 56 / 2;
    clickAt ({ window.getRight() - cogFromRight, window.getY() + headerMiddle });
    juce::Rectangle<int> settingsWindow;
    for (int i = 0; i < 50 && settingsWindow.isEmpty(); ++i, juce::Thread::sleep (100))
        settingsWindow = windowGeometry (windowIdByTitle ("Settings"));
    ASSERT_FALSE (settingsWindow.isEmpty()) << "the settings window did not open";
    constexpr int sidebarWidth = 160, touchEnginePage = 4;
    const int sidebarButtonHeight = settingsWindow.getHeight() / SettingsWindowComponent::pageCount;
    clickAt ({ settingsWindow.getX() + sidebarWidth / 2,
               settingsWindow.getY() + sidebarButtonHeight * touchEnginePage + sidebarButtonHeight / 2 });
    juce::Thread::sleep (4 * SettingsWindowComponent::statusIntervalMs);

    const auto shot = juce::File (KESTRIN_SCREENSHOT_DIR).getChildFile ("program-touchengine-page.png");
    shot.getParentDirectory().createDirectory();
    runShellCommand ("/usr/bin/import-im6.q16 -window root " + shot.getFullPathName().quoted());
    program.process.kill();
    std::printf ("screenshot: %s\n", shot.getFullPathName().toRawUTF8());
    const auto screen = juce::ImageFileFormat::loadFrom (shot);
    ASSERT_TRUE (screen.isValid());

    // The same page drawn here with the expected status: the program's status label must look the same.
    juce::AudioDeviceManager noDevices;
    SettingsWindowComponent expected (stored, noDevices);
    expected.setSize (settingsWindow.getWidth(), settingsWindow.getHeight());
    expected.getTouchEngineStatus = [] { return juce::String ("Error: TouchEngine is not available on this system"); };
    expected.selectPage (touchEnginePage);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (2 * SettingsWindowComponent::statusIntervalMs);
    ASSERT_EQ (expected.statusLabel.findColour (juce::Label::textColourId), juce::Colour (0xffe65a5a));
    const auto label = expected.statusLabel.getBounds();
    const auto drawn = expected.createComponentSnapshot (label);

    int differing = 0;
    for (int y = 0; y < label.getHeight(); ++y)
        for (int x = 0; x < label.getWidth(); ++x)
            if (screen.getPixelAt (settingsWindow.getX() + label.getX() + x, settingsWindow.getY() + label.getY() + y)
                != drawn.getPixelAt (x, y))
                ++differing;
    EXPECT_EQ (differing, 0) << "the status label does not show the missing engine in the error colour";
}

TEST (Program, StaysUpWhenATrackTextIsCutUtf8OrHoldsSeparators)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display";

    StartedProgram program;
    ASSERT_TRUE (program.windowId().isNotEmpty()) << "the window did not appear";

    // {"Deck": 1, "Title": "\xC3"}, byte for byte as a host on the network can send it.
    const std::vector<uint8_t> cutTitle { 0x02, 0x82, 0xa4, 0x44, 0x65, 0x63, 0x6b, 0x01,
                                          0xa5, 0x54, 0x69, 0x74, 0x6c, 0x65, 0xa1, 0xc3 };
    UdpPeer server;
    server.sendTo (program.port, cutTitle);
    for (const std::string bytes : { "\xf3", "ab\xf3", "\xe2\x82", "\xf0\x9f\x98", "a\x1c" "b\x1d\x1e" })
        for (int deck = 2; deck <= 4; ++deck)
            server.sendTo (program.port, encodeMetaDatagram ({ deck, bytes, bytes, bytes, bytes }));

    juce::Thread::sleep (1000); // many timer passes and repaints
    EXPECT_TRUE (program.process.isRunning()) << "the program died: " << program.process.readAllProcessOutput();
}
