#pragma once

#include "app/MainComponent.h"
#include "app/SettingsFile.h"
#include "tests/support/TempHome.h"
#include "tests/support/UdpPeer.h"
#include "tools/wire/DatagramWriter.h"

#include <functional>

#include <gtest/gtest.h>

/** A main component in a temporary HOME whose settings file names a free port. */
class MainComponentTest : public ::testing::Test
{
protected:
    TempHome home;
    uint16_t port = UdpPeer::freePort();
    std::unique_ptr<MainComponent> main;

    void SetUp() override
    {
        Settings stored;
        stored.port = port;
        ASSERT_TRUE (saveSettings (stored, std::nullopt));
        main = std::make_unique<MainComponent>();
    }

    /** A click as the user makes it: the button reports it through the message loop. */
    static void click (juce::Button& button)
    {
        button.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    /** Sends datagrams as the deck server would, running timer passes, until the condition holds. */
    template <typename Condition>
    void deliver (const std::vector<uint8_t>& datagram, Condition condition)
    {
        UdpPeer server;
        for (int attempt = 0; attempt < 150 && ! condition(); ++attempt)
        {
            server.sendTo (port, datagram);
            juce::Thread::sleep (20);
            main->runTimerPass();
        }
        ASSERT_TRUE (condition()) << "the receiver did not pass the datagram on";
    }

    /** Live values of a deck, until its panel shows the beat (beats from 5 up show as none). */
    void loadDeck (int number, int beat, double bpm = 120.0)
    {
        Deck deck;
        deck.deck = number;
        deck.beat = beat;
        deck.bpm = bpm;
        const int shown = beat >= 1 && beat <= 4 ? beat : 0;
        auto& counter = main->getMinideck (number - 1).beatCounter;
        deliver (encodeDeckDatagram (deck), [&] { return counter.getBeat() == shown; });
    }

    /** A deck's track, until its panel shows it. */
    void loadTrack (const Meta& meta)
    {
        auto& panel = main->getMinideck (meta.deck - 1);
        deliver (encodeMetaDatagram (meta), [&]
        {
            return panel.titleLabel.getText() == juce::String::fromUTF8 (meta.title.c_str())
                   && panel.artistLabel.getText() == juce::String::fromUTF8 (meta.artist.c_str())
                   && panel.albumLabel.getText() == juce::String::fromUTF8 (meta.album.c_str());
        });
    }

    void changeSettings (const std::function<void (Settings&)>& change)
    {
        auto changed = main->getSettings();
        change (changed);
        main->settingsChanged (changed);
    }
};
