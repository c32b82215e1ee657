#include "display/BeatCounterComponent.h"
#include "display/IconButton.h"
#include "display/KestrinLookAndFeel.h"
#include "display/MatrixToggleLookAndFeel.h"
#include "display/MinideckComponent.h"
#include "display/ReducedRoundButtonLookAndFeel.h"
#include "display/SidebarButtonLookAndFeel.h"
#include "tests/support/RepaintCounter.h"

#include <gtest/gtest.h>

namespace
{
/** The colour at the middle of a button drawn by the look and feel's background operation. */
juce::Colour backgroundPixel (juce::LookAndFeel& laf, juce::Button& button, juce::Colour given, bool highlighted, bool down,
                              int x = 20, int y = 10)
{
    juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
    juce::Graphics g (image);
    laf.drawButtonBackground (g, button, given, highlighted, down);
    return image.getPixelAt (x, y);
}

juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> position)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    return juce::MouseEvent (source, position, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, juce::Time::getCurrentTime(),
                             position, juce::Time::getCurrentTime(), 1, false);
}
} // namespace

TEST (LookAndFeel, ColourArithmeticOfTheButtonKinds)
{
    juce::TextButton button ("b");
    button.setSize (40, 20);

    auto& round = ReducedRoundButtonLookAndFeel::getInstance();
    EXPECT_EQ (&round, &ReducedRoundButtonLookAndFeel::getInstance()) << "one shared instance";
    const juce::Colour black (0xff000000);
    EXPECT_EQ (backgroundPixel (round, button, black, true, false), juce::Colour (42, 42, 42)) << "hovered Live button";
    EXPECT_EQ (backgroundPixel (round, button, black, true, true), black) << "held down stays black";
    EXPECT_EQ (backgroundPixel (round, button, juce::Colour (100, 100, 100), false, true), juce::Colour (83, 83, 83));

    auto& kestrin = KestrinLookAndFeel::getInstance();
    EXPECT_EQ (backgroundPixel (kestrin, button, black, false, false), juce::Colour (0xff2d0c0e));
    EXPECT_EQ (backgroundPixel (kestrin, button, black, true, false), juce::Colour (0xff2d0c0e).brighter (0.1f));
    EXPECT_EQ (backgroundPixel (kestrin, button, black, false, true), juce::Colour (0xff2d0c0e).brighter (0.2f));
    EXPECT_EQ (backgroundPixel (kestrin, button, black, false, false, 1, 10), juce::Colour (0xffc82832)) << "outline";
    EXPECT_EQ (kestrin.findColour (juce::Label::textColourId), juce::Colour (0xffdcdcdc));
    EXPECT_EQ (kestrin.findColour (juce::ScrollBar::trackColourId), juce::Colour (0x00000000));

    auto& matrix = MatrixToggleLookAndFeel::getInstance();
    EXPECT_EQ (backgroundPixel (matrix, button, black, false, false), juce::Colour (0xff2d2d2d));
    EXPECT_EQ (backgroundPixel (matrix, button, black, true, false), juce::Colour (0xff2d2d2d).brighter (0.08f));
    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (backgroundPixel (matrix, button, black, false, false), juce::Colour (0xff3b3015));

    auto& sidebar = SidebarButtonLookAndFeel::getInstance();
    EXPECT_EQ (backgroundPixel (sidebar, button, black, false, false), juce::Colour (0xff3c3c3c));
    button.setToggleState (false, juce::dontSendNotification);
    EXPECT_EQ (backgroundPixel (sidebar, button, black, true, false), juce::Colour (0xff2e2e2e));
    EXPECT_EQ (backgroundPixel (sidebar, button, black, false, false), juce::Colour (0xff1a1a1a));
    EXPECT_EQ (backgroundPixel (sidebar, button, black, false, false, 0, 10), juce::Colour (0xff505050));
}

TEST (LookAndFeel, ToggleSwitchGeometry)
{
    EXPECT_EQ (KestrinLookAndFeel::switchBoxFor (200, 30), juce::Rectangle<int> (142, 3, 56, 24));
    EXPECT_EQ (KestrinLookAndFeel::switchBoxFor (9, 30).getWidth(), 0);

    juce::ToggleButton toggle ("Send OSC");
    toggle.setSize (200, 30);
    toggle.setLookAndFeel (&KestrinLookAndFeel::getInstance());
    const auto off = toggle.createComponentSnapshot (toggle.getLocalBounds());
    EXPECT_EQ (off.getPixelAt (143, 4), juce::Colour (0xffc82832)) << "red outline while off";
    toggle.setToggleState (true, juce::dontSendNotification);
    const auto on = toggle.createComponentSnapshot (toggle.getLocalBounds());
    EXPECT_EQ (on.getPixelAt (143, 4), juce::Colour (0xffecc059)) << "gold outline while on";
    toggle.setLookAndFeel (nullptr);
}

TEST (IconButton, IconAreaAndClickOnlyWhenReleasedInside)
{
    IconButton button;
    button.setSize (40, 40);
    EXPECT_EQ (button.getIconArea(), juce::Rectangle<int> (6, 6, 28, 28));

    int clicks = 0;
    button.onClick = [&] { ++clicks; };
    button.mouseDown (mouseAt (button, { 20, 20 }));
    EXPECT_TRUE (button.isPressed());
    button.mouseUp (mouseAt (button, { 60, 20 }));
    EXPECT_FALSE (button.isPressed());
    EXPECT_EQ (clicks, 0) << "dragging off cancels";
    button.mouseDown (mouseAt (button, { 20, 20 }));
    button.mouseUp (mouseAt (button, { 39, 39 }));
    EXPECT_EQ (clicks, 1);

    // No icon: a plain filled, outlined square; pressed darkens the fill.
    const auto plain = button.createComponentSnapshot (button.getLocalBounds());
    EXPECT_EQ (plain.getPixelAt (20, 20), juce::Colour (0xff1f1f1f));
    EXPECT_EQ (plain.getPixelAt (0, 20), juce::Colour (0xff646464));
    button.mouseDown (mouseAt (button, { 20, 20 }));
    EXPECT_EQ (button.createComponentSnapshot (button.getLocalBounds()).getPixelAt (20, 20),
               juce::Colour (0xff1f1f1f).darker (0.4f));

    // A black icon is drawn in the icon colour.
    auto square = std::make_unique<juce::DrawablePath>();
    juce::Path path;
    path.addRectangle (0, 0, 10, 10);
    square->setPath (path);
    square->setFill (juce::Colour (0xff000000));
    button.mouseUp (mouseAt (button, { 20, 20 }));
    button.setIcon (std::move (square));
    EXPECT_EQ (button.createComponentSnapshot (button.getLocalBounds()).getPixelAt (20, 20), juce::Colour (0xff969696));
}

TEST (BeatCounter, CellsAndTheSetBeatRules)
{
    BeatCounterComponent counter;
    counter.setSize (260, 10);
    EXPECT_EQ (counter.cellWidth(), 37);
    for (int k = 1; k <= 4; ++k)
        EXPECT_EQ (counter.cellX (k), (k - 1) * 59);

    RepaintCounter repaints (counter);
    auto repaintedBy = [&] (int beat) { return repaints.repaintedBy ([&] { counter.setBeat (beat); }); };
    EXPECT_TRUE (repaintedBy (2));
    EXPECT_FALSE (repaintedBy (2)) << "same value: no repaint";
    EXPECT_FALSE (repaintedBy (5)) << "5 or more: stored as 0 without a repaint";
    EXPECT_EQ (counter.getBeat(), 0);
    EXPECT_TRUE (repaintedBy (-3));
    EXPECT_EQ (counter.getBeat(), -3);

    counter.setBeat (3);
    const auto image = counter.createComponentSnapshot (counter.getLocalBounds());
    EXPECT_EQ (image.getPixelAt (118 + 18, 5), juce::Colour (0xffff465d)) << "cell 3 lit";
    EXPECT_EQ (image.getPixelAt (18, 5), juce::Colour (0xff969696));
    EXPECT_EQ (image.getPixelAt (250, 5).getAlpha(), 0) << "transparent beyond the cells";
}

TEST (Minideck, LayoutAtTheEdges)
{
    MinideckComponent panel ("Deck 1", 1);
    struct Case
    {
        int w, h;
        juce::Rectangle<int> name, beat, live, titleCaption;
    };
    const Case cases[] = {
        { 400, 181, { 0, 0, 100, 40 }, { 100, 15, 260, 10 }, { 5, 45, 90, 30 }, { 0, 80, 400, 20 } },
        { 80, 181, { 0, 0, 80, 40 }, { 80, 15, 0, 10 }, { 5, 45, 70, 30 }, { 0, 80, 80, 20 } },
        { 400, 40, { 0, 0, 100, 40 }, { 100, 15, 260, 10 }, { 5, 45, 90, 0 }, { 0, 40, 400, 0 } },
        { 400, 30, { 0, 0, 100, 30 }, { 100, 15, 260, 0 }, { 5, 35, 90, 0 }, { 0, 30, 400, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h));
        panel.setSize (c.w, c.h);
        EXPECT_EQ (panel.nameLabel.getBounds(), c.name);
        EXPECT_EQ (panel.beatCounter.getBounds(), c.beat);
        EXPECT_EQ (panel.liveButton.getBounds(), c.live);
        EXPECT_EQ (panel.titleCaption.getBounds(), c.titleCaption);
    }
    panel.setSize (400, 181);
    EXPECT_EQ (panel.titleLabel.getBounds(), juce::Rectangle<int> (0, 100, 400, 24));
    EXPECT_EQ (panel.artistCaption.getBounds(), juce::Rectangle<int> (0, 130, 400, 20));
    EXPECT_EQ (panel.artistLabel.getBounds(), juce::Rectangle<int> (0, 150, 400, 24));
}

TEST (Minideck, SettersRepaintOnlyOnChangeAndLiveAlwaysRepaints)
{
    MinideckComponent panel ("Deck 2", 2);
    panel.setSize (400, 181);
    EXPECT_EQ (panel.titleLabel.getText(), "No Track");

    {
        RepaintCounter title (panel.titleLabel);
        EXPECT_FALSE (title.repaintedBy ([&] { panel.setTitle ("No Track"); }));
        EXPECT_TRUE (title.repaintedBy ([&] { panel.setTitle ("Song"); }));
        EXPECT_FALSE (title.repaintedBy ([&] { panel.setTitle ("Song"); }));
    }

    RepaintCounter whole (panel);
    EXPECT_TRUE (whole.repaintedBy ([&] { panel.setLive (false); })) << "setLive repaints even without a change";
    panel.setLive (true);
    EXPECT_TRUE (panel.isLive());
    EXPECT_EQ (panel.createComponentSnapshot ({ 390, 170, 5, 5 }).getPixelAt (2, 2), juce::Colour (0xff3c5f3c));
    panel.setLive (false);
    EXPECT_EQ (panel.createComponentSnapshot ({ 390, 170, 5, 5 }).getPixelAt (2, 2), juce::Colour (0xff323232));

    // "Live" reports the panel's deck; without a handler it does nothing.
    panel.liveButton.onClick();
    int chosen = 0;
    panel.onLiveClicked = [&] (uint8_t deck) { chosen = deck; };
    panel.liveButton.onClick();
    EXPECT_EQ (chosen, 2);
}
