#include "app/MainComponent.h"
#include "app/SettingsFile.h"
#include "platform/TouchEngineStandIn.h"
#include "tests/support/MainComponentTest.h"
#include "tests/support/TempHome.h"
#include "tests/support/UdpPeer.h"
#include "tools/wire/DatagramWriter.h"

#include <gtest/gtest.h>

#include <cmath>


TEST_F (MainComponentTest, LayoutAtTheTwoReferenceSizes)
{
    ASSERT_EQ (main->getWidth(), 1200);
    ASSERT_EQ (main->getHeight(), 900);
    EXPECT_EQ (main->getSettingsButton().getBounds(), juce::Rectangle<int> (1140, 8, 40, 40));
    EXPECT_EQ (main->getZoomOutButton().getBounds(), juce::Rectangle<int> (20, 8, 40, 40));
    EXPECT_EQ (main->getZoomInButton().getBounds(), juce::Rectangle<int> (68, 8, 40, 40));
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (main->getMinideck (k).getBounds(), juce::Rectangle<int> (780, 76 + 201 * k + 10, 400, 181)) << k;

    main->setSize (800, 600);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (main->getMinideck (k).getBounds(), juce::Rectangle<int> (380, 76 + 126 * k + 10, 400, 106)) << k;

    main->setSize (300, 50);
    EXPECT_EQ (main->getMinideck (0).getWidth(), 260);
    EXPECT_EQ (main->getMinideck (0).getHeight(), 0) << "never below zero height";
}

TEST_F (MainComponentTest, ZoomStepsAndClamps)
{
    for (int i = 0; i < 7; ++i)
        click (main->getZoomInButton());
    EXPECT_FLOAT_EQ (main->getZoom(), std::pow (1.25f, 7.0f));
    for (int i = 0; i < 3; ++i)
        click (main->getZoomInButton());
    EXPECT_EQ (main->getZoom(), 8.0f);

    for (int i = 0; i < 30; ++i)
        click (main->getZoomOutButton());
    EXPECT_EQ (main->getZoom(), 0.25f);
}

TEST_F (MainComponentTest, LiveChoiceMarksExactlyOnePanel)
{
    main->runTimerPass();
    for (int k = 0; k < 4; ++k)
        EXPECT_FALSE (main->getMinideck (k).isLive());

    for (int chosen : { 3, 1 })
    {
        click (main->getMinideck (chosen - 1).liveButton);
        EXPECT_EQ (main->getLiveDeck(), chosen);
        main->runTimerPass();
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ (main->getMinideck (k).isLive(), k == chosen - 1) << "chosen " << chosen << ", panel " << k + 1;
    }
}

TEST_F (MainComponentTest, SettingsAppliedAtStartAndTheTimerPassFillsThePanels)
{
    EXPECT_EQ (main->getSettings().port, port);
    EXPECT_TRUE (main->getReceiver().isThreadRunning());

    // The first pass replaces the placeholders with the (still empty) deck texts.
    main->runTimerPass();
    EXPECT_EQ (main->getMinideck (0).titleLabel.getText(), "");

    UdpPeer server;
    Deck deck;
    deck.deck = 2;
    deck.beat = 3;
    const auto until = juce::Time::getMillisecondCounter() + 3000;
    while (main->getMinideck (1).beatCounter.getBeat() != 3 && juce::Time::getMillisecondCounter() < until)
    {
        server.sendTo (port, encodeDeckDatagram (deck));
        server.sendTo (port, encodeMetaDatagram ({ 2, "Caf\xc3\xa9", "Artist", "Album", "" }));
        juce::Thread::sleep (20);
        main->runTimerPass();
    }
    EXPECT_EQ (main->getMinideck (1).beatCounter.getBeat(), 3);
    EXPECT_EQ (main->getMinideck (1).titleLabel.getText(), juce::String::fromUTF8 ("Caf\xc3\xa9"));
    EXPECT_EQ (main->getMinideck (1).artistLabel.getText(), "Artist");
    EXPECT_EQ (main->getMinideck (1).albumLabel.getText(), "Album");

    // Applying again restarts the receiver on the same port.
    main->applySettings();
    EXPECT_TRUE (main->getReceiver().isThreadRunning());
    for (int i = 0; i < 100 && main->getReceiver().getSocketOpenCount() < 2; ++i)
        juce::Thread::sleep (10);
    EXPECT_EQ (main->getReceiver().getSocketOpenCount(), 2);
}

TEST (MainComponentTouchEngine, SettingsLoadTheToxAndEveryPassFeedsIt)
{
    TempHome home;
    auto& engine = TouchEngineStandIn::get();
    engine.reset();

    const auto tox = home.folder().getChildFile ("show.tox");
    ASSERT_TRUE (tox.replaceWithText ("component"));
    Settings stored;
    stored.port = UdpPeer::freePort();
    stored.touchEngineEnabled = true;
    stored.toxFile = tox.getFullPathName();
    ASSERT_TRUE (saveSettings (stored, std::nullopt));
    auto main = std::make_unique<MainComponent>();

    Deck deck;
    deck.deck = 2;
    deck.beat = 3;
    deck.bpm = 128.0;
    deck.normalizedPosition = 0.5;
    UdpPeer server;
    const auto titleArrived = [&engine]
    {
        auto journal = engine.getJournal();
        return journal.tables.count ("inputs/decks") > 0 && journal.tables["inputs/decks"][0][2] == "Caf\xc3\xa9";
    };
    const auto until = juce::Time::getMillisecondCounter() + 5000;
    while (! titleArrived() && juce::Time::getMillisecondCounter() < until)
    {
        server.sendTo (stored.port, encodeDeckDatagram (deck));
        server.sendTo (stored.port, encodeMetaDatagram ({ 2, "Caf\xc3\xa9", "Artist", "Album", "" }));
        juce::Thread::sleep (20);
        main->runTimerPass();
    }
    ASSERT_TRUE (titleArrived());
    EXPECT_EQ (main->getTouchEngineStatus(), "Loaded.");

    main->runTimerPass();
    auto journal = engine.getJournal();
    EXPECT_EQ (journal.tables["inputs/decks"][3][2], "128.00");
    EXPECT_EQ (journal.floatBuffers["inputs/positions"].channels[1], std::vector<float> { 0.5f });
    EXPECT_EQ (journal.floatBuffers["inputs/beats"].channels[1], std::vector<float> { 3.0f });

    main.reset();
    EXPECT_EQ (engine.getJournal().liveObjects, 0) << "the instance goes with the main component";
}
