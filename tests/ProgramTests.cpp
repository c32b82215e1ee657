// Start to screen: the real program in a temporary HOME on this test's own X display, fed over UDP.
#include "app/SettingsFile.h"
#include "tests/support/ProgramWindow.h"
#include "tests/support/TempHome.h"
#include "tests/support/UdpPeer.h"
#include "tools/wire/DatagramWriter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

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

    juce::Rectangle<int> window;
    for (int i = 0; i < 100 && window.isEmpty(); ++i, juce::Thread::sleep (100))
        window = programWindowGeometry();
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

    StartedProgram()
    {
        Settings stored;
        stored.port = port;
        stored.syphonSpoutEnabled = false;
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

TEST (Program, StaysUpWhenATrackTextIsCutUtf8)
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
    for (const std::string bytes : { "\xf3", "ab\xf3", "\xe2\x82", "\xf0\x9f\x98" })
        for (int deck = 2; deck <= 4; ++deck)
            server.sendTo (program.port, encodeMetaDatagram ({ deck, bytes, bytes, bytes, bytes }));

    juce::Thread::sleep (1000); // many timer passes and repaints
    EXPECT_TRUE (program.process.isRunning()) << "the program died: " << program.process.readAllProcessOutput();
}
