// The status line in the real main window on this test's X display: receiving, hovered, then silent.
#include "tests/support/MainComponentTest.h"
#include "tests/support/ProgramWindow.h"

#include <gtest/gtest.h>

namespace
{
void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** The window's header, as the user sees it, into the screenshot folder (the README shows these). */
void saveHeader (MainComponent& main, const juce::String& name)
{
    const auto folder = juce::File (KESTRIN_SCREENSHOT_DIR);
    folder.createDirectory();
    const auto image = main.createComponentSnapshot ({ 0, 0, main.getWidth(), 56 });
    const auto file = folder.getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    std::printf ("screenshot: %s\n", file.getFullPathName().toRawUTF8());
}

juce::TooltipWindow* shownTooltip()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* tip = dynamic_cast<juce::TooltipWindow*> (desktop.getComponent (i)); tip != nullptr && tip->isVisible())
            return tip;
    return nullptr;
}
} // namespace

TEST_F (MainComponentTest, StatusLineWhileReceivingAndWhenSilent)
{
    juce::DocumentWindow window ("Kestrin Viewer Lite", juce::Colour (0xff1e1e1e), 0);
    window.setUsingNativeTitleBar (true);
    window.setContentNonOwned (main.get(), true);
    window.setTopLeftPosition (40, 40);
    window.setVisible (true);

    auto& status = main->getFeedStatus();
    EXPECT_EQ (status.getBounds(), juce::Rectangle<int> (128, 8, 992, 40)) << "between the zoom buttons and the cog";
    EXPECT_TRUE (status.isShowing());

    // The deck server streams two decks for a little over a second: the line follows within a second.
    UdpPeer server;
    Deck deck;
    deck.deck = 1;
    deck.beat = 1;
    const auto prefix = "Receiving on 127.0.0.1:" + juce::String (port) + ": ";
    // The first reading has no rate yet; the next one, a second later, has.
    for (int i = 0; i < 120 && ! status.getText().startsWith (prefix); ++i)
    {
        server.sendTo (port, encodeDeckDatagram (deck));
        server.sendTo (port, encodeMetaDatagram ({ 2, "Warehouse 9", "Concrete Echo", "Basement Tapes", "" }));
        pump (25);
    }
    EXPECT_TRUE (status.getText().startsWith (prefix)) << status.getText();
    EXPECT_TRUE (status.getText().endsWith (" datagrams/s from 127.0.0.1, decks 1, 2")) << status.getText();
    EXPECT_EQ (status.findColour (juce::Label::textColourId), juce::Colour (FeedStatusComponent::receivingColour));
    saveHeader (*main, "status-receiving.png");

    // Hovering shows every counter.
    EXPECT_TRUE (status.getTooltip().contains ("Live values (1): ")) << status.getTooltip();
    EXPECT_TRUE (status.getTooltip().contains ("Last datagram: ")) << status.getTooltip();
    const auto centre = status.getScreenBounds().getCentre();
    runShellCommand ("xdotool mousemove " + juce::String (centre.x) + " " + juce::String (centre.y));
    for (int i = 0; i < 40 && shownTooltip() == nullptr; ++i)
        pump (50);
    EXPECT_NE (shownTooltip(), nullptr) << "no tooltip appeared over the status line";
    runShellCommand ("/usr/bin/import-im6.q16 -window root -crop 1200x280+40+40 "
                     + juce::File (KESTRIN_SCREENSHOT_DIR).getChildFile ("status-hover.png").getFullPathName().quoted());
    runShellCommand ("xdotool mousemove 0 0");

    // The server stops: after 2 s of silence the line says so, in the problem colour.
    const auto silent = "Nothing received on 127.0.0.1:" + juce::String (port) + " for ";
    for (int i = 0; i < 80 && ! status.getText().startsWith (silent); ++i)
        pump (50);
    EXPECT_TRUE (status.getText().startsWith (silent)) << status.getText();
    EXPECT_TRUE (status.getText().endsWith (" s: the deck server at 127.0.0.1 stopped sending")) << status.getText();
    EXPECT_EQ (status.findColour (juce::Label::textColourId), juce::Colour (FeedStatusComponent::problemColour));
    saveHeader (*main, "status-silent.png");

    window.clearContentComponent();
}
