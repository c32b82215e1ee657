// Loads, unloads and bridge teardowns on the message thread while the engine's event threads deliver load,
// unload, frame and notice events. Under ThreadSanitizer this proves the hand-over between the threads; the
// stand-in engine's journal proves that no released or replaced handle was ever used.
#include "outputs/TouchEngineBridge.h"
#include "tests/support/TempHome.h"
#include "tests/support/touchengine/TouchEngineStandIn.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

TEST (TouchEngineBridgeStress, LoadsAndUnloadsWhileEventsArrive)
{
    constexpr int iterations = 400;
    auto& standIn = TouchEngineStandIn::get();
    standIn.select (true);
    standIn.reset();

    TempHome home;
    const std::array<juce::String, 3> files { home.folder().getChildFile ("show.tox").getFullPathName(),
                                              home.folder().getChildFile ("other.tox").getFullPathName(),
                                              {} };
    ASSERT_TRUE (juce::File (files[0]).replaceWithText ("component"));
    ASSERT_TRUE (juce::File (files[1]).replaceWithText ("component"));

    std::mt19937 random (20261212);
    const auto chance = [&random] (int outOf) { return random() % (unsigned) outOf == 0; };

    auto bridge = std::make_unique<TouchEngineBridge>();
    std::array<DeckSnapshot, TouchEngineBridge::deckCount> decks;

    for (int i = 0; i < iterations; ++i)
    {
        // Every instance behaves a little differently: loads and frames of varying length, failed frames,
        // problems reported all the time, and sometimes an event in the middle of the teardown.
        TouchEngineScript script;
        script.loadDelayMs = (int) (random() % 3);
        script.frameDelayMs = (int) (random() % 2);
        script.frameResult = chance (2) ? TEResultFailed : TEResultSuccess;
        script.noticeIntervalMs = 1;
        script.noticeOnSuspend = chance (2);
        script.errors = { { TESeverityWarning, "busy", "/component" } };
        standIn.setScript (script);

        switch (random() % 6)
        {
            case 0:
            case 1:
                bridge->setToxFile (files[random() % files.size()]);
                break;
            case 2:
            case 3:
                bridge->setEnabled (! chance (3));
                break;
            case 4:
                bridge->setToxFile (files[random() % 2]);
                bridge->setEnabled (true);
                break;
            default:
                if (chance (4))
                {
                    bridge = std::make_unique<TouchEngineBridge>();
                    bridge->setToxFile (files[0]);
                    bridge->setEnabled (true);
                }
                break;
        }

        for (int pass = (int) (random() % 5); pass > 0; --pass)
        {
            auto& deck = decks[random() % decks.size()];
            if (chance (3))
                deck.title = "Track " + juce::String (i);
            deck.normalizedPosition = (double) (random() % 1000) / 1000.0;
            deck.beat = (int32_t) (random() % 4) + 1;
            bridge->update (decks);
            bridge->getStatus();
            if (chance (2))
                std::this_thread::sleep_for (std::chrono::microseconds (random() % 1500));
        }
    }
    bridge.reset();

    const auto journal = standIn.getJournal();
    std::string misuse;
    for (const auto& line : journal.misuse)
        misuse += line + "\n";
    EXPECT_TRUE (journal.misuse.empty()) << misuse;
    EXPECT_EQ (journal.liveObjects, 0);
    EXPECT_EQ (D3D11Device::getLiveCount(), 0);

    // The run really did what it was meant to: many instances, frames, and events handled.
    EXPECT_GT (journal.count ("TEInstanceCreate"), iterations / 10);
    EXPECT_GT (journal.frames.size(), 0u);
    EXPECT_GT (journal.count ("TEInstanceGetErrors"), iterations / 10);
}
