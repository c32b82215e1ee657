#include "app/MainComponent.h"
#include "app/SettingsFile.h"
#include "tests/support/FakeAudioDeviceType.h"
#include "tests/support/MainComponentTest.h"
#include "tests/support/OscBytes.h"
#include "tests/support/ReadClick.h"
#include "tests/support/TempHome.h"
#include "tests/support/UdpPeer.h"
#include "tests/support/touchengine/TouchEngineStandIn.h"
#include "tools/wire/DatagramWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>

namespace
{

/** The main component with its audio going to a device the test plays block by block. */
class MainComponentAudioTest : public MainComponentTest
{
protected:
    FakeAudioDeviceType::Device* device = nullptr;
    std::vector<float> downbeatClick = shippedClick (Metronome::downbeatFile);
    std::vector<float> beatClick = shippedClick (Metronome::beatFile);

    void SetUp() override
    {
        MainComponentTest::SetUp();
        main->deviceManager.addAudioDeviceType (std::make_unique<FakeAudioDeviceType>());
        main->deviceManager.setCurrentAudioDeviceType (FakeAudioDeviceType::typeName, true);
        device = dynamic_cast<FakeAudioDeviceType::Device*> (main->deviceManager.getCurrentAudioDevice());
        ASSERT_NE (device, nullptr);
        ASSERT_FALSE (downbeatClick.empty());
        ASSERT_FALSE (beatClick.empty());
    }

    /** The click the build placed beside this test program, as the metronome finds it beside the viewer. */
    static std::vector<float> shippedClick (const char* path)
    {
        return readFirstChannel (juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                     .getParentDirectory()
                                     .getChildFile (path));
    }

    /** Enough blocks for a whole click and some silence after it, both output channels. */
    std::array<std::vector<float>, 2> play()
    {
        constexpr int blocks = 12;
        std::array<std::vector<float>, 2> played;
        juce::AudioBuffer<float> buffer (2, FakeAudioDeviceType::blockSize);
        for (int b = 0; b < blocks; ++b)
        {
            device->playBlock (buffer);
            for (int c = 0; c < 2; ++c)
                played[(size_t) c].insert (played[(size_t) c].end(), buffer.getReadPointer (c),
                                           buffer.getReadPointer (c) + buffer.getNumSamples());
        }
        return played;
    }

    /** The click scaled by the gain from the first sample played, then silence; on both channels. */
    static ::testing::AssertionResult heard (const std::array<std::vector<float>, 2>& played,
                                             const std::vector<float>& click, float gain = 1.0f)
    {
        for (size_t c = 0; c < played.size(); ++c)
            for (size_t s = 0; s < played[c].size(); ++s)
                if (const float expected = s < click.size() ? gain * click[s] : 0.0f; played[c][s] != expected)
                    return ::testing::AssertionFailure() << "channel " << c << ", sample " << s << ": "
                                                         << played[c][s] << " instead of " << expected;
        return ::testing::AssertionSuccess();
    }

    static ::testing::AssertionResult silence (const std::array<std::vector<float>, 2>& played)
    {
        return heard (played, {});
    }
};
} // namespace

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
    engine.select (true);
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

TEST_F (MainComponentAudioTest, TheAudioCallbackClicksOnTheLiveDecksBeatChanges)
{
    loadDeck (1, 2);
    loadDeck (3, 2);
    EXPECT_TRUE (silence (play())) << "no deck chosen as live yet";

    click (main->getMinideck (0).liveButton);
    main->runTimerPass();
    EXPECT_TRUE (heard (play(), beatClick)) << "deck 1 is on beat 2";
    EXPECT_TRUE (silence (play())) << "the beat held: the click played once";

    click (main->getMinideck (2).liveButton);
    main->runTimerPass();
    EXPECT_TRUE (silence (play())) << "deck 3 is on the same beat: no new click until it changes";

    loadDeck (3, 3);
    EXPECT_TRUE (heard (play(), beatClick));
    loadDeck (1, 1);
    EXPECT_TRUE (silence (play())) << "deck 1 is no longer live";
    loadDeck (3, 5);
    EXPECT_TRUE (silence (play())) << "a beat outside the bar starts nothing";
    loadDeck (3, 1);
    EXPECT_TRUE (heard (play(), downbeatClick));
    loadDeck (3, 258);
    EXPECT_TRUE (silence (play())) << "only 1 to 4 are beats, not any value whose low byte is";

    changeSettings ([] (Settings& s) { s.mtGain = 0.5; });
    loadDeck (3, 2);
    EXPECT_TRUE (heard (play(), beatClick, 0.5f)) << "the gain comes from the applied settings";
}

TEST_F (MainComponentTest, AnnouncesEachNewTitleOverOscOnce)
{
    UdpPeer osc;
    changeSettings ([&] (Settings& s)
    {
        s.sendOSC = true;
        s.oscIP = "";
        s.oscPort = osc.port();
    });
    main->runTimerPass();
    EXPECT_FALSE (osc.receive (200).has_value()) << "no deck has a title yet";

    // The tempo arrives first, so the pass that first sees the title sends it.
    loadDeck (3, 1, 128.0);
    loadTrack ({ 3, "T", "A", "B", "/t.wav" });
    EXPECT_EQ (oscbytes::receiveAll (osc), oscbytes::announcement (3, "T", "A", "B", 128.0f));

    loadTrack ({ 3, "T", "Another artist", "Another album", "/t.wav" });
    EXPECT_FALSE (osc.receive (200).has_value()) << "the title did not change";

    loadTrack ({ 3, "", "", "", "" });
    EXPECT_EQ (oscbytes::receiveAll (osc), oscbytes::announcement (3, "", "", "", 128.0f));
}

TEST_F (MainComponentTest, TurningOscOnAgainAnnouncesEveryDeckWithATitle)
{
    UdpPeer osc;
    const auto sendTo = [&] (bool on)
    {
        changeSettings ([&] (Settings& s)
        {
            s.sendOSC = on;
            s.oscIP = "127.0.0.1";
            s.oscPort = osc.port();
        });
    };

    sendTo (true);
    loadDeck (1, 1, 100.0);
    loadTrack ({ 1, "One", "A1", "B1", "" });
    loadDeck (4, 1, 140.0);
    loadTrack ({ 4, "Four", "A4", "B4", "" });
    EXPECT_EQ (oscbytes::receiveAll (osc).size(), 10u);

    sendTo (false);
    loadTrack ({ 1, "Uno", "A1", "B1", "" });
    EXPECT_FALSE (osc.receive (200).has_value()) << "OSC is off";

    sendTo (true);
    main->runTimerPass();
    auto expected = oscbytes::announcement (1, "Uno", "A1", "B1", 100.0f);
    const auto deck4 = oscbytes::announcement (4, "Four", "A4", "B4", 140.0f);
    expected.insert (expected.end(), deck4.begin(), deck4.end());
    EXPECT_EQ (oscbytes::receiveAll (osc), expected) << "decks 2 and 3 have no title and stay silent";

    main->runTimerPass();
    EXPECT_FALSE (osc.receive (200).has_value()) << "announced once";
}

TEST_F (MainComponentTest, AnOscTargetGivenByNameHearsEveryDeckOnceItIsFound)
{
    UdpPeer osc;
    loadDeck (2, 1, 120.0);
    loadTrack ({ 2, "T", "A", "B", "" });
    changeSettings ([&] (Settings& s)
    {
        s.sendOSC = true;
        s.oscIP = "localhost";
        s.oscPort = osc.port();
    });

    // Timer passes alone: the name is found off the message thread, and the decks announced then.
    std::optional<UdpPeer::Datagram> first;
    for (int pass = 0; pass < 200 && ! first.has_value(); ++pass)
    {
        main->runTimerPass();
        first = osc.receive (10);
    }
    ASSERT_TRUE (first.has_value()) << "nothing reached localhost";
    auto received = oscbytes::receiveAll (osc);
    received.insert (received.begin(), first->bytes);
    EXPECT_EQ (received, oscbytes::announcement (2, "T", "A", "B", 120.0f));
}

TEST_F (MainComponentTest, TheAlbumShowsInEachPanelAtTheStartSize)
{
    ASSERT_EQ (main->getHeight(), 900);
    loadTrack ({ 2, "Warehouse 9", "Concrete Echo", "Basement Tapes", "" });
    auto& panel = main->getMinideck (1);

    for (auto* album : { &panel.albumCaption, &panel.albumLabel })
    {
        const auto area = album->getBounds();
        SCOPED_TRACE (album->getText());
        EXPECT_GE (area.getHeight(), 20) << "room for 17-pixel text";
        EXPECT_GE (area.getWidth(), 200);
        EXPECT_TRUE (panel.getLocalBounds().contains (area));
        for (auto* other : std::initializer_list<juce::Component*> { &panel.nameLabel, &panel.liveButton, &panel.beatCounter,
                                                                      &panel.titleCaption, &panel.titleLabel,
                                                                      &panel.artistCaption, &panel.artistLabel })
            EXPECT_FALSE (other->getBounds().intersects (area)) << other->getBounds().toString();
    }
    EXPECT_EQ (panel.albumLabel.getText(), "Basement Tapes");
    EXPECT_GT (panel.albumLabel.getY(), panel.albumCaption.getY()) << "caption above the value";

    // The value is drawn: light text on the dark panel.
    const auto image = panel.createComponentSnapshot (panel.albumLabel.getBounds());
    int lit = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            lit += image.getPixelAt (x, y).getBrightness() > 0.6f ? 1 : 0;
    EXPECT_GT (lit, 30);
}

TEST_F (MainComponentTest, CutUtf8OrControlCharactersInATrackTextShowAsTheReplacementCharacter)
{
    // Cut sequences, and the separators whose layout reads past the text's end, when the framework draws them.
    const juce::String replacement (juce::CharPointer_UTF8 ("\xef\xbf\xbd"));
    const std::pair<std::string, juce::String> texts[] = {
        { "\xc3", replacement },
        { "\xf3", replacement },
        { "ab\xf3", "ab" + replacement },
        { "\xe2\x82", replacement },
        { "\xf0\x9f\x98", replacement },
        { "a\x1c" "b", "a" + replacement + "b" },
        { "\x1d\x1e", replacement + replacement },
    };
    auto& panel = main->getMinideck (0);
    panel.setSize (400, 200);
    for (int field = 0; field < 3; ++field)
        for (const auto& [bytes, shown] : texts)
        {
            SCOPED_TRACE (testing::PrintToString (bytes) + " in field " + std::to_string (field));
            Meta meta { 1, "title", "artist", "album", "" };
            (field == 0 ? meta.title : field == 1 ? meta.artist : meta.album) = bytes;
            auto& label = field == 0 ? panel.titleLabel : field == 1 ? panel.artistLabel : panel.albumLabel;
            deliver (encodeMetaDatagram (meta), [&] { return label.getText() == shown; });

            // Drawn as the window draws it.
            const auto image = panel.createComponentSnapshot (panel.getLocalBounds());
            EXPECT_TRUE (image.isValid());
        }
}
