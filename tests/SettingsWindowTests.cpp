#include "app/MainComponent.h"
#include "app/SettingsFile.h"
#include "display/KestrinLookAndFeel.h"
#include "outputs/PipeWireVideo.h"
#include "settings/SettingsWindow.h"
#include "tests/support/FakeMultiOutputDeviceType.h"
#include "tests/support/MainComponentTest.h"
#include "tests/support/TempHome.h"
#include "tests/support/UdpPeer.h"

#include <gtest/gtest.h>

namespace
{
void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** Return in an editor; the editor reports it through the message loop. */
void pressReturn (juce::TextEditor& editor)
{
    editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    pump (10);
}

/** A settings window content on a device manager with fake devices of 10 and 2 outputs. */
class SettingsContentTest : public ::testing::Test
{
protected:
    juce::AudioDeviceManager devices;
    std::vector<Settings> handedUp;
    std::unique_ptr<SettingsWindowComponent> content;

    void SetUp() override
    {
        devices.addAudioDeviceType (std::make_unique<FakeMultiOutputDeviceType> (juce::Array<int> { 10, 2 }));
        devices.setCurrentAudioDeviceType ("Fake", true);
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.outputDeviceName = "Fake 10";
        setup.useDefaultOutputChannels = true;
        ASSERT_EQ (devices.initialise (0, 2, nullptr, false, "Fake 10", &setup), "");
    }

    void open (const Settings& settings)
    {
        content = std::make_unique<SettingsWindowComponent> (settings, devices);
        content->setSize (700, 470);
        content->onSettingsChanged = [this] (Settings s) { handedUp.push_back (s); };
    }
};
} // namespace

TEST_F (SettingsContentTest, InitialStateFromTheRecord)
{
    Settings stored;
    stored.ipAddress = "10.99.99.99"; // not an address of this machine
    stored.oscIP = "";
    stored.oscPort = 0;
    stored.mtGain = 1.0;
    open (stored);

    EXPECT_EQ (content->addressBox.getText(), "127.0.0.1");
    EXPECT_EQ (content->oscAddressBox.getText(), "127.0.0.1");
    EXPECT_EQ (content->oscPortEditor.getText(), "8000");
    EXPECT_EQ (content->gainEditor.getText(), "1");
    EXPECT_EQ (content->toxPathLabel.getText(), "No .tox selected");
    EXPECT_TRUE (handedUp.empty()) << "opening hands nothing up";

    // The next change anywhere hands up the shown address, not the stored one.
    content->multicastToggle.triggerClick();
    pump (20);
    ASSERT_EQ (handedUp.size(), 1u);
    EXPECT_EQ (handedUp[0].ipAddress, "127.0.0.1");

    stored.mtGain = 0.75;
    stored.oscIP = "192.0.2.77";
    open (stored);
    EXPECT_EQ (content->gainEditor.getText(), "0.75");
    EXPECT_EQ (content->oscAddressBox.getText(), "192.0.2.77");
}

TEST_F (SettingsContentTest, ConversionsOfTheTypedTexts)
{
    open (Settings());
    struct Case
    {
        const char* port;
        uint16_t expected;
    };
    for (const auto& c : { Case { "8000abc", 8000 }, Case { "letters", 0 }, Case { "70000", 4464 }, Case { "", 0 },
                           Case { "99999999999999999999", 65535 } })
    {
        content->portEditor.setText (c.port, false);
        pressReturn (content->portEditor);
        ASSERT_FALSE (handedUp.empty());
        EXPECT_EQ (handedUp.back().port, c.expected) << c.port;
    }

    content->oscPortEditor.setText ("", false);
    content->oscPortEditor.insertTextAtCaret ("9a9b9c9d9e9");
    EXPECT_EQ (content->oscPortEditor.getText(), "99999") << "digits only, five at most";
    pressReturn (content->oscPortEditor);
    EXPECT_EQ (handedUp.back().oscPort, 34463);

    content->gainEditor.setText ("loud", false);
    pressReturn (content->gainEditor);
    EXPECT_EQ (handedUp.back().mtGain, 0.0);
    content->gainEditor.setText ("0.5", false);
    pressReturn (content->gainEditor);
    EXPECT_EQ (handedUp.back().mtGain, 0.5);
}

TEST_F (SettingsContentTest, EveryChangeHandsUpAllTenFields)
{
    Settings stored;
    stored.port = 4100;
    stored.mtGain = 0.5;
    stored.sendOSC = true;
    stored.oscIP = "192.0.2.9";
    stored.oscPort = 9000;
    stored.syphonSpoutEnabled = false;
    stored.touchEngineEnabled = true;
    stored.toxFile = "/shows/main.tox";
    stored.audioDevice = "<not handed up/>";
    open (stored);

    content->spoutToggle.triggerClick();
    pump (20);
    ASSERT_EQ (handedUp.size(), 1u);
    auto expected = stored;
    expected.ipAddress = content->addressBox.getText();
    expected.syphonSpoutEnabled = true;
    expected.audioDevice = {};
    EXPECT_EQ (handedUp[0], expected);

    // Return and focus loss hand up even without a change.
    pressReturn (content->portEditor);
    content->gainEditor.focusLost (juce::Component::focusChangedDirectly);
    pump (10);
    ASSERT_EQ (handedUp.size(), 3u);
    EXPECT_EQ (handedUp[2], expected);
}

TEST_F (SettingsContentTest, OutputTogglesFollowTheDeviceAndApplyExactlyTheChosenChannels)
{
    open (Settings());
    content->selectPage (1);
    ASSERT_EQ (content->outputToggles.size(), 10);
    EXPECT_EQ (content->audioInterfaceBox.getText(), "Fake 10");
    const int gridTop = content->outputToggles[0]->getY();
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (content->outputToggles[i]->getY(), gridTop) << i;
        EXPECT_EQ (content->outputToggles[i]->getX(), 178 + 44 * i) << i;
        EXPECT_EQ (content->outputToggles[i]->getButtonText(), juce::String (i + 1));
    }
    EXPECT_EQ (content->outputToggles[8]->getY(), gridTop + 44);
    EXPECT_EQ (content->outputToggles[9]->getX(), 178 + 44);

    // Choose outputs 3 and 10 only.
    for (int i = 0; i < 10; ++i)
        if (content->outputToggles[i]->getToggleState() != (i == 2 || i == 9))
            content->outputToggles[i]->triggerClick();
    pump (50);
    const auto active = devices.getAudioDeviceSetup().outputChannels;
    EXPECT_EQ (active.countNumberOfSetBits(), 2);
    EXPECT_TRUE (active[2] && active[9]);
    EXPECT_FALSE (handedUp.empty());

    // Another interface: the toggles are made again for it, then the record goes up.
    const auto before = handedUp.size();
    content->audioInterfaceBox.setText ("Fake 2", juce::sendNotificationSync);
    EXPECT_EQ (devices.getCurrentAudioDevice()->getName(), "Fake 2");
    EXPECT_EQ (content->outputToggles.size(), 2);
    EXPECT_EQ (handedUp.size(), before + 1);
}

TEST_F (SettingsContentTest, VideoPageShowsThePipeWireStateUnderItsToggle)
{
    Settings stored;
    stored.pipeWireMediaClass = "Video/Source";
    open (stored);
    content->selectPage (3);

    // The page's own rows stay where they were: the header at the top, the toggle under it.
    EXPECT_EQ (content->videoHeader.getBounds(), juce::Rectangle<int> (178, 16, 504, 28));
    EXPECT_EQ (content->spoutToggle.getBounds(), juce::Rectangle<int> (178, 52, 504, 30));
    EXPECT_TRUE (content->pipeWireStateLabel.isVisible());
    EXPECT_EQ (content->pipeWireStateLabel.getBounds(), juce::Rectangle<int> (178, 90, 504, 24));
    EXPECT_EQ (content->pipeWireStateLabel.getText(), PipeWireVideo::describeState());

    content->spoutToggle.triggerClick();
    pump (20);
    ASSERT_FALSE (handedUp.empty());
    EXPECT_EQ (handedUp.back().pipeWireMediaClass, "Video/Source") << "kept, though no control shows it";

    content->selectPage (0);
    EXPECT_FALSE (content->pipeWireStateLabel.isVisible());
}

TEST_F (SettingsContentTest, PagesShowOnlyTheirControlsInTheirRows)
{
    open (Settings());
    EXPECT_EQ (content->getCurrentPage(), 0);
    EXPECT_TRUE (content->addressBox.isVisible());
    EXPECT_FALSE (content->gainEditor.isVisible());
    EXPECT_FALSE (content->outputToggles[0]->isVisible());

    // 700x470: sidebar buttons 94 high; content from x 178, y 16, 504 wide, footer in the last 18 rows.
    EXPECT_EQ (content->sidebarButtons[4]->getBounds(), juce::Rectangle<int> (0, 376, 160, 94));
    EXPECT_EQ (content->ipLabel.getBounds(), juce::Rectangle<int> (178, 16, 504, 24));
    EXPECT_EQ (content->addressBox.getBounds(), juce::Rectangle<int> (178, 48, 504, 30));
    EXPECT_EQ (content->portEditor.getBounds(), juce::Rectangle<int> (178, 118, 504, 30));
    EXPECT_EQ (content->multicastToggle.getBounds(), juce::Rectangle<int> (178, 156, 504, 30));
    EXPECT_EQ (content->footerLabel.getBounds(), juce::Rectangle<int> (178, 436, 504, 18));

    content->sidebarButtons[4]->triggerClick();
    pump (20);
    EXPECT_EQ (content->getCurrentPage(), 4);
    EXPECT_TRUE (content->sidebarButtons[4]->getToggleState());
    EXPECT_FALSE (content->sidebarButtons[0]->getToggleState());
    EXPECT_FALSE (content->addressBox.isVisible());
    EXPECT_TRUE (content->browseButton.isVisible());
    EXPECT_EQ (content->browseButton.getBounds(), juce::Rectangle<int> (178, 90, 110, 30));
    EXPECT_EQ (content->toxPathLabel.getBounds(), juce::Rectangle<int> (294, 90, 388, 30));
    EXPECT_EQ (content->statusLabel.getBounds(), juce::Rectangle<int> (178, 128, 504, 40));

    content->selectPage (1);
    EXPECT_EQ (content->audioInterfaceBox.getBounds(), juce::Rectangle<int> (178, 52, 504, 30));
    EXPECT_EQ (content->outputToggles[0]->getBounds(), juce::Rectangle<int> (178, 122, 38, 38));
    EXPECT_EQ (content->gainLabel.getBounds().getY(), 122 + 38 + 6 + 38 + 8);
}

TEST_F (SettingsContentTest, StatusLabelColoursAndScreenshots)
{
    open (Settings());
    juce::String status = "TouchEngine: failed to configure the .tox file.";
    int queries = 0;
    content->getTouchEngineStatus = [&] { ++queries; return status; };
    content->selectPage (4);
    pump (300);
    EXPECT_GT (queries, 0);
    EXPECT_EQ (content->statusLabel.getText(), status);
    EXPECT_EQ (content->statusLabel.findColour (juce::Label::textColourId), juce::Colour (0xffe65a5a));

    status = "Loaded.";
    pump (300);
    EXPECT_EQ (content->statusLabel.findColour (juce::Label::textColourId), juce::Colour (0xff96c896));

    // A screenshot of each page: the current page's sidebar button is highlighted; a disabled switch
    // box has its red outline.
    const auto folder = juce::File (KESTRIN_SCREENSHOT_DIR);
    folder.createDirectory();
    for (int page = 0; page < SettingsWindowComponent::pageCount; ++page)
    {
        content->selectPage (page);
        const auto image = content->createComponentSnapshot (content->getLocalBounds());
        juce::FileOutputStream out (folder.getChildFile ("settings-page-" + juce::String (page) + ".png"));
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image, out);
        EXPECT_EQ (image.getPixelAt (10, 94 * page + 10), juce::Colour (0xff3c3c3c)) << "page " << page;
        EXPECT_EQ (image.getPixelAt (10, 94 * ((page + 1) % 5) + 10), juce::Colour (0xff1a1a1a)) << "page " << page;
    }
    content->selectPage (0);
    const auto main = content->createComponentSnapshot (content->getLocalBounds());
    const auto box = KestrinLookAndFeel::switchBoxFor (504, 30).translated (178, 156);
    EXPECT_EQ (main.getPixelAt (box.getX(), box.getCentreY()), juce::Colour (0xffc82832)) << "Multicast Listen is off";
}

namespace
{
using SettingsWindowInProgramTest = MainComponentTest;
} // namespace

TEST_F (SettingsWindowInProgramTest, ChangingThePortMovesTheReceiverAndClosingReapplies)
{
    main->getSettingsButton().onClick();
    auto* window = main->getSettingsWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getWidth(), SettingsWindow::windowWidth);
    EXPECT_EQ (window->getContent().portEditor.getText(), juce::String (port));

    const auto newPort = UdpPeer::freePort();
    window->getContent().portEditor.setText (juce::String (newPort), false);
    pressReturn (window->getContent().portEditor);
    EXPECT_EQ (main->getSettings().port, newPort);
    EXPECT_EQ (main->getReceiver().getSettings().port, newPort);
    Settings saved;
    loadSettings (saved);
    EXPECT_EQ (saved.port, newPort) << "saved at once";

    // Opening again replaces the window with a fresh one on the first page.
    window->getContent().selectPage (3);
    main->getSettingsButton().onClick();
    ASSERT_NE (main->getSettingsWindow(), nullptr);
    EXPECT_EQ (main->getSettingsWindow()->getContent().getCurrentPage(), 0);

    // Closing hands nothing up but applies the settings again (the receiver restarts).
    const int opens = main->getReceiver().getSocketOpenCount();
    main->getSettingsWindow()->closeButtonPressed();
    pump (50);
    EXPECT_EQ (main->getSettingsWindow(), nullptr);
    for (int i = 0; i < 100 && main->getReceiver().getSocketOpenCount() == opens; ++i)
        juce::Thread::sleep (10);
    EXPECT_GT (main->getReceiver().getSocketOpenCount(), opens);
}

TEST_F (SettingsContentTest, MainPageListsTheInterfacesMarksWhereDatagramsArriveAndWarnsAboutAForeignAddress)
{
    const std::vector<InterfaceAddress> machine { { "lo", 0x7f000001, 0xff000000 }, { "eth0", 0xc0a80105, 0xffffff00 } };
    Settings stored;
    stored.ipAddress = "10.99.99.99"; // not an address of this machine, still in use by the receiver
    open (stored);
    content->getInterfaces = [&] { return machine; };
    content->refreshInterfaces();
    EXPECT_EQ (content->interfacesList.getText(), "lo: 127.0.0.1\neth0: 192.168.1.5");
    EXPECT_EQ (content->listenWarning.getText(),
               "The listen address in use, 10.99.99.99, is not an address of this machine: nothing can arrive on it. Choose one above.");

    // The receiver listens on every address and the server sends from the network: eth0 is marked, on the
    // next refresh of the page.
    ReceiverSnapshot receiver;
    receiver.datagrams[ReceiverSnapshot::liveValues] = 1;
    receiver.lastSenderAddress = 0xc0a80120;
    content->getReceiverSnapshot = [&] { return receiver; };
    pump (300);
    EXPECT_EQ (content->interfacesList.getText(), "lo: 127.0.0.1\neth0: 192.168.1.5  (the deck server's datagrams arrive here)");
    EXPECT_EQ (content->listenWarning.getText(), "");

    // The page's own controls stay where they are; the list comes under them, on this page only.
    EXPECT_EQ (content->multicastToggle.getBounds(), juce::Rectangle<int> (178, 156, 504, 30));
    EXPECT_EQ (content->interfacesLabel.getBounds(), juce::Rectangle<int> (178, 194, 504, 24));
    EXPECT_EQ (content->interfacesList.getBounds(), juce::Rectangle<int> (178, 226, 504, 36));
    EXPECT_TRUE (content->interfacesList.isVisible());
    content->selectPage (2);
    EXPECT_FALSE (content->interfacesList.isVisible());
    EXPECT_FALSE (content->listenWarning.isVisible());
}

TEST_F (SettingsWindowInProgramTest, MainPageMarksTheInterfaceTheReceiverHearsTheServerOn)
{
    loadDeck (1, 2);
    main->getSettingsButton().onClick();
    auto& content = main->getSettingsWindow()->getContent();
    EXPECT_TRUE (content.interfacesList.getText().contains ("lo: 127.0.0.1  (the deck server's datagrams arrive here)"))
        << content.interfacesList.getText();
    EXPECT_EQ (content.listenWarning.getText(), "");
}
