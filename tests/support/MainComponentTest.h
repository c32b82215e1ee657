#pragma once

#include "app/MainComponent.h"
#include "app/SettingsFile.h"
#include "tests/support/TempHome.h"
#include "tests/support/UdpPeer.h"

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
};
