// The console monitor's --status and --json reports, from the real program fed over loopback.
#include "app/SettingsFile.h"
#include "tests/support/TempHome.h"
#include "tests/support/UdpPeer.h"
#include "tools/wire/DatagramWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST (Monitor, PrintsTheStatusLineAndTheCountersOnceASecond)
{
    TempHome home;
    Settings stored;
    stored.port = UdpPeer::freePort();
    ASSERT_TRUE (saveSettings (stored, std::nullopt));

    std::atomic<bool> sending { true };
    std::thread server ([&]
                        {
                            UdpPeer peer;
                            Deck deck;
                            deck.deck = 2;
                            deck.beat = 1;
                            while (sending)
                            {
                                peer.sendTo (stored.port, encodeDeckDatagram (deck));
                                std::this_thread::sleep_for (std::chrono::milliseconds (20));
                            }
                        });

    // Stopped by SIGTERM after a little over two reports; it ends cleanly on it (timeout passes its status on).
    juce::ChildProcess monitor;
    ASSERT_TRUE (monitor.start (juce::StringArray { "/usr/bin/env", "HOME=" + home.folder().getFullPathName(),
                                                    "timeout", "--preserve-status", "2.8", KESTRIN_MONITOR_PATH,
                                                    "--status", "--json" }));
    const auto output = monitor.readAllProcessOutput();
    sending = false;
    server.join();
    ASSERT_TRUE (monitor.waitForProcessToFinish (5000));
    EXPECT_EQ (monitor.getExitCode(), 0u) << "the monitor did not end cleanly on SIGTERM";

    const auto lines = juce::StringArray::fromLines (output.trim());
    ASSERT_GE (lines.size(), 4) << output;
    const auto status = "Receiving on 127.0.0.1:" + juce::String (stored.port);
    EXPECT_TRUE (lines[2].startsWith (status)) << lines[2];
    EXPECT_TRUE (lines[2].endsWith ("datagrams/s from 127.0.0.1, deck 2")) << lines[2];

    const auto json = juce::JSON::parse (lines[3]);
    EXPECT_GT ((int) json["datagrams"]["live"], 10);
    EXPECT_EQ (json["decksSeen"].size(), 1);
    EXPECT_TRUE (json["bound"]);
    EXPECT_EQ (json["status"].toString(), lines[2]);

    juce::ChildProcess wrong;
    ASSERT_TRUE (wrong.start (juce::StringArray { KESTRIN_MONITOR_PATH, "--bogus" }));
    wrong.readAllProcessOutput();
    ASSERT_TRUE (wrong.waitForProcessToFinish (5000));
    EXPECT_EQ (wrong.getExitCode(), 2u);
}
