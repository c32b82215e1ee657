#include "display/WaveformComponent.h"
#include "display/WaveformGl.h"
#include "feed/WaveformCache.h"
#include "tests/support/GlWindow.h"
#include "tests/support/TempHome.h"
#include "tests/support/VisiblePoints.h"
#include "tests/support/XErrorCount.h"
#include "outputs/WaveformCompositor.h"
#include "tools/simulator/SyntheticTracks.h"
#include "tools/wire/WaveformFileWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>

namespace
{
constexpr int width = 400, height = 100;

/** A waveform view in a window on this test's display, with cache files in a temporary HOME. */
class WaveformViewTest : public ::testing::Test
{
protected:
    TempHome home;
    WaveformComponent view;
    std::unique_ptr<GlWindow> window;

    void SetUp() override
    {
        window = std::make_unique<GlWindow> (view, width, height);
        ASSERT_TRUE (GlWindow::pumpUntil ([this] { return view.getFramesRendered() > 0; })) << "no OpenGL frame";
    }

    void TearDown() override { window = nullptr; }

    void writeFile (const juce::String& name, const WaveformFileContent& content)
    {
        const auto bytes = encodeWaveformFile (content);
        const auto file = waveformCachePath (name);
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
    }

    void writeBytes (const juce::String& name, const std::vector<uint8_t>& bytes)
    {
        const auto file = waveformCachePath (name);
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
    }

    /** Calls loadWaveform as the timer pass does until it succeeds (large files load in the background). */
    bool loadOnPasses (const juce::String& key)
    {
        return GlWindow::pumpUntil ([&] { return view.loadWaveform (key, false); }, 10000);
    }

    /** The share of pixels whose red, green and blue all lie within the tolerance of the other image's. */
    static double agreement (const juce::Image& a, const juce::Image& b, int tolerance)
    {
        int agreeing = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                agreeing += std::abs (p.getRed() - q.getRed()) <= tolerance && std::abs (p.getGreen() - q.getGreen()) <= tolerance
                                    && std::abs (p.getBlue() - q.getBlue()) <= tolerance
                                ? 1
                                : 0;
            }
        return (double) agreeing / (a.getWidth() * a.getHeight());
    }

    juce::Image frame() { return GlWindow::drawAndRead (view.openGLContext, width, height, [this] { view.render(); }); }

    static bool isBlack (juce::Colour c) { return c.getRed() == 0 && c.getGreen() == 0 && c.getBlue() == 0; }

    static bool columnIsBlack (const juce::Image& image, int x)
    {
        for (int y = 0; y < height; ++y)
            if (! isBlack (image.getPixelAt (x, y)))
                return false;
        return true;
    }

    /** N points with values (100, 40): segments below the centre (positive values point down), leaving
        the centre row to the centre line. */
    static WaveformFileContent upperSegments (int points, bool coloured)
    {
        WaveformFileContent c;
        c.points = points;
        for (int i = 0; i < points; ++i)
            c.values.push_back (100), c.values.push_back (40);
        c.withColourBlock = coloured;
        for (int i = 0; coloured && i < points; ++i)
            c.colours.push_back (255), c.colours.push_back (0), c.colours.push_back (0);
        return c;
    }
};
} // namespace

TEST_F (WaveformViewTest, BlackUntilLoadedThenPlayheadCentreLineAndSegments)
{
    auto image = frame();
    for (int x = 0; x < width; x += 7)
        EXPECT_TRUE (columnIsBlack (image, x)) << "nothing but black before a waveform: column " << x;

    writeFile ("red", upperSegments (2001, true));
    ASSERT_TRUE (view.loadWaveform ("red", false));
    view.playPosition = 0.5;
    image = frame();

    const int centreRow = height / 2;
    const auto playhead = image.getPixelAt (width / 2, 5);
    EXPECT_GT (playhead.getBrightness(), 0.9f) << "white playhead at the centre";
    const auto centreLine = image.getPixelAt (width / 4, centreRow);
    EXPECT_FALSE (isBlack (centreLine)) << "faint centre line";
    EXPECT_LT (centreLine.getBrightness(), 0.8f);
    const auto segment = image.getPixelAt (width / 4, centreRow + 30);
    EXPECT_EQ (segment.getRed(), 255) << "segments in the file's colour";
    EXPECT_EQ (segment.getGreen(), 0);
    EXPECT_TRUE (isBlack (image.getPixelAt (width / 4, centreRow - 30))) << "nothing above the centre";

    writeFile ("green", upperSegments (2001, false));
    ASSERT_TRUE (view.loadWaveform ("green", false));
    const auto green = frame().getPixelAt (width / 4, centreRow + 30);
    EXPECT_EQ (green, juce::Colour (0, 255, 0)) << "no colour block: opaque green";
}

TEST_F (WaveformViewTest, EndsOfTheTrackLeaveBlackBesideThePlayhead)
{
    writeFile ("track", upperSegments (2001, true));
    ASSERT_TRUE (view.loadWaveform ("track", false));
    const int probeRow = height / 2 + 30;

    view.playPosition = 0.0;
    auto image = frame();
    EXPECT_TRUE (isBlack (image.getPixelAt (width / 4, probeRow))) << "before the start";
    EXPECT_EQ (image.getPixelAt (3 * width / 4, probeRow).getRed(), 255);

    view.playPosition = 1.0;
    image = frame();
    EXPECT_EQ (image.getPixelAt (width / 4, probeRow).getRed(), 255);
    EXPECT_TRUE (isBlack (image.getPixelAt (3 * width / 4, probeRow))) << "after the end";
}

TEST_F (WaveformViewTest, LinesAreAsWideAsTheZoom)
{
    // Eleven points far apart: at zoom 8 one segment sits a quarter of the width from the left.
    writeFile ("sparse", upperSegments (11, true));
    ASSERT_TRUE (view.loadWaveform ("sparse", false));
    view.zoomFactor = 8.0f;
    view.playPosition = 0.5 + 0.25 / (WaveformComponent::baseZoom * 8.0);

    const auto image = frame();
    int lit = 0;
    for (int x = 0; x < width / 2 - 5; ++x)
        lit += image.getPixelAt (x, height / 2 + 30).getRed() > 128 ? 1 : 0;
    EXPECT_GE (lit, 7);
    EXPECT_LE (lit, 9);

    view.zoomFactor = 0.25f;
    view.playPosition = 0.5;
    const auto narrow = frame();
    int widest = 0, run = 0;
    for (int x = 0; x < width; ++x)
    {
        run = narrow.getPixelAt (x, height / 2 + 30).getRed() > 128 ? run + 1 : 0;
        widest = std::max (widest, run);
    }
    EXPECT_LE (widest, 2) << "one-pixel lines at zoom 0.25";
}

TEST_F (WaveformViewTest, LoadingRulesAndContextRecreation)
{
    view.playPosition = 0.5;
    writeFile ("one", upperSegments (2001, true));
    ASSERT_TRUE (view.loadWaveform ("one", false));
    ASSERT_TRUE (view.loadWaveform ("one", false));
    EXPECT_EQ (view.getFileReads(), 1) << "the same key again reads nothing";
    ASSERT_TRUE (view.loadWaveform ("one", true));
    EXPECT_EQ (view.getFileReads(), 2) << "force reads again";

    EXPECT_FALSE (view.loadWaveform ("missing", false));
    EXPECT_FALSE (view.isLoaded()) << "a failed load hides the previous waveform";
    auto image = frame();
    EXPECT_TRUE (columnIsBlack (image, width / 2)) << "no playhead while nothing is loaded";

    writeFile ("missing", upperSegments (2001, true));
    EXPECT_TRUE (view.loadWaveform ("missing", false)) << "a file that appears later is picked up";

    image = frame();
    const int uploads = view.getUploads();
    EXPECT_GE (uploads, 1);

    view.openGLContext.detach();
    view.openGLContext.attachTo (view);
    ASSERT_TRUE (GlWindow::pumpUntil ([&] { return view.getUploads() > uploads; })) << "re-created context re-uploads";
    EXPECT_EQ (frame().getPixelAt (width / 4, height / 2 + 30).getRed(), 255);
}

TEST_F (WaveformViewTest, AnEmptyDeckTriedEveryPassAsksForNoFrames)
{
    GlWindow::pumpUntil ([] { return false; }, 100); // let the first frames settle
    const int before = view.getFramesRendered();
    for (int pass = 0; pass < 20; ++pass)
    {
        EXPECT_FALSE (view.loadWaveform ("not cached", false));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (14);
    }
    EXPECT_LE (view.getFramesRendered() - before, 1) << "failed loads of a deck with nothing shown draw nothing new";
}

namespace
{
/** The same view on a desktop scaled by 2, as on a high-density screen: the view covers twice its
    size in physical pixels. */
class ScaledWaveformViewTest : public WaveformViewTest
{
protected:
    static constexpr int scale = 2;

    ScaledWaveformViewTest() { juce::Desktop::getInstance().setGlobalScaleFactor ((float) scale); }
    ~ScaledWaveformViewTest() override { juce::Desktop::getInstance().setGlobalScaleFactor (1.0f); }
};
} // namespace

TEST_F (ScaledWaveformViewTest, DrawsAcrossTheWholeViewWithThePlayheadAtItsCentre)
{
    ASSERT_TRUE (GlWindow::pumpUntil ([this] { return view.openGLContext.getRenderingScale() == (double) scale; }));
    writeFile ("red", upperSegments (2001, true));
    ASSERT_TRUE (view.loadWaveform ("red", false));
    view.playPosition = 0.5;

    constexpr int physicalWidth = width * scale, physicalHeight = height * scale;
    const auto image = GlWindow::drawAndRead (view.openGLContext, physicalWidth, physicalHeight, [this] { view.render(); });

    EXPECT_GT (image.getPixelAt (physicalWidth / 2, 10).getBrightness(), 0.9f) << "playhead at the centre";
    EXPECT_GT (image.getPixelAt (physicalWidth / 2, physicalHeight - 10).getBrightness(), 0.9f) << "and full height";
    const int belowCentre = physicalHeight / 2 + 30 * scale;
    // Segments stand 20 physical pixels apart here; look for one near each probe.
    const auto segmentNear = [&] (int x)
    {
        for (int dx = -10; dx <= 10; ++dx)
            if (image.getPixelAt (x + dx, belowCentre).getRed() == 255)
                return true;
        return false;
    };
    for (const int x : { physicalWidth / 20, physicalWidth / 4, 3 * physicalWidth / 4, 19 * physicalWidth / 20 })
        EXPECT_TRUE (segmentNear (x)) << "waveform near x " << x;
}

TEST_F (WaveformViewTest, LevelOfDetailDrawsThePicturesOfEveryVertex)
{
    // Two mixes at 150 points per second, coloured as the simulator's: one far above the density at which
    // columns are drawn as a picture, one just above it at the largest zoom (2.5 points per column).
    SyntheticTrack dense { "dense mix", "a", "b", "", 124.0, 1000000.0 / 150.0 };
    SyntheticTrack nearThreshold { "threshold mix", "a", "b", "", 128.0, 400000.0 / 150.0 };
    for (const auto* track : { &dense, &nearThreshold })
    {
        writeBytes (track->title, synthesiseWaveformFile (*track, 2, 150.0));
        ASSERT_TRUE (loadOnPasses (track->title));
        for (const float zoom : { 0.25f, 1.0f, 8.0f })
            for (const double position : { 0.37, 0.999 })
            {
                SCOPED_TRACE (track->title + " zoom " + std::to_string (zoom) + " at " + std::to_string (position));
                view.zoomFactor = zoom;
                view.playPosition = position;
                view.levelOfDetail = false;
                const auto everyVertex = frame();
                view.levelOfDetail = true;
                const int envelopesBefore = view.getEnvelopeFrames();
                const auto detailed = frame();
                ASSERT_GT (view.getEnvelopeFrames(), envelopesBefore) << "drawn as the picture of its columns";
                const double share = agreement (everyVertex, detailed, 16);
                std::printf ("%s zoom %.2f position %.3f: %.4f of pixels agree\n", track->title.c_str(), zoom, position, share);
                EXPECT_GE (share, 0.99);
            }
    }

    // Points alternating between the extremes still fill the envelope of each column.
    WaveformFileContent alternating;
    alternating.points = 1000000;
    for (int i = 0; i < alternating.points; ++i)
    {
        const int8_t v = i % 2 == 0 ? (int8_t) -100 : (int8_t) 100;
        alternating.values.push_back (v), alternating.values.push_back (v);
    }
    writeFile ("alternating", alternating);
    ASSERT_TRUE (loadOnPasses ("alternating"));
    view.zoomFactor = 1.0f;
    view.playPosition = 0.5;
    const auto image = frame();
    for (int x = 10; x < width - 10; x += 13)
        for (const int y : { height / 2 - 30, height / 2 - 10, height / 2 + 10, height / 2 + 30 })
            EXPECT_EQ (image.getPixelAt (x, y), juce::Colour (0, 255, 0)) << x << ", " << y;
}

// Mended: a file at the maximum used to stall the message thread while its vertex list was built.
TEST_F (WaveformViewTest, ALongTrackLoadsInTheBackground)
{
    writeFile ("hours", upperSegments (maximumWaveformPoints, false));

    EXPECT_FALSE (view.loadWaveform ("hours", false)) << "not read on the caller's thread";
    EXPECT_FALSE (view.isLoaded());
    ASSERT_TRUE (loadOnPasses ("hours"));
    EXPECT_EQ (view.getFileReads(), 1) << "passes waiting for the read start no other";
    view.playPosition = 0.5;
    EXPECT_EQ (frame().getPixelAt (width / 4, height / 2 + 30), juce::Colour (0, 255, 0));
}

// This display has no window manager. An X error read by a render thread while the message thread
// waits for a reply can deadlock libX11, so opening and drawing windows must cause none.
TEST_F (WaveformViewTest, WindowsOpenAndDrawWithoutXErrorsOnADisplayWithoutAWindowManager)
{
    const XErrorCount errors;
    {
        WaveformComponent second;
        GlWindow secondWindow (second, width, height);
        juce::DocumentWindow main ("main", juce::Colours::black, juce::DocumentWindow::allButtons);
        main.setUsingNativeTitleBar (true);
        main.setResizable (true, true);
        main.setBounds (0, 0, 300, 200);
        main.setVisible (true);
        ASSERT_TRUE (GlWindow::pumpUntil ([&] { return second.getFramesRendered() > 0; }));
        // Frames of both views while windows come and go.
        for (int i = 1; i <= 10; ++i)
        {
            view.playPosition = second.playPosition = i / 20.0;
            GlWindow::pumpUntil ([] { return false; }, 30);
        }
        main.setVisible (false);
    }
    GlWindow::pumpUntil ([] { return false; }, 100);
    EXPECT_EQ (errors.count(), 0) << errors.first();
}

TEST (WaveformMemory, FourDecksAtTheMaximumStayWellUnderAGigabyte)
{
    TempHome home;
    juce::Component parent;
    std::array<std::unique_ptr<WaveformComponent>, 4> views;
    WaveformCompositor compositor ("memory test " + juce::String (juce::Random::getSystemRandom().nextInt()));
    for (int k = 0; k < 4; ++k)
    {
        views[(size_t) k] = std::make_unique<WaveformComponent>();
        parent.addAndMakeVisible (*views[(size_t) k]);
        views[(size_t) k]->setBounds (0, k * 200, 800, 180);
    }
    parent.addAndMakeVisible (compositor);
    compositor.setBounds (0, 0, 2, 2);
    GlWindow window (parent, 800, 800);

    // Four different tracks at the maximum, with two pairs per point and colours: 28 MB files.
    for (int k = 0; k < 4; ++k)
    {
        WaveformFileContent c;
        c.points = maximumWaveformPoints;
        c.pairsPerPoint = 2;
        c.values.resize ((size_t) c.points * 4);
        for (size_t i = 0; i < c.values.size(); ++i)
            c.values[i] = (int8_t) ((i * (7 + (size_t) k)) % 200 - 100);
        c.withColourBlock = true;
        c.colours.assign ((size_t) c.points * 3, (uint8_t) (60 * k));
        const auto bytes = encodeWaveformFile (c);
        const auto file = waveformCachePath ("maximum " + juce::String (k));
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
    }

    // Timer passes as the main component's, until every view and the compositor draw their waveforms.
    const auto allLoaded = [&]
    {
        bool loaded = true;
        for (int k = 0; k < 4; ++k)
        {
            loaded = views[(size_t) k]->loadWaveform ("maximum " + juce::String (k), false) && loaded;
            views[(size_t) k]->playPosition = 0.5;
            compositor.updateDeck (k, "maximum " + juce::String (k), 0.5);
        }
        return loaded;
    };
    ASSERT_TRUE (GlWindow::pumpUntil (allLoaded, 20000));
    for (int frame = 0; frame < 3; ++frame)
    {
        const int composites = compositor.getCompositesDrawn();
        compositor.requestFrame();
        ASSERT_TRUE (GlWindow::pumpUntil ([&] { return compositor.getCompositesDrawn() > composites; }, 5000));
    }

    const auto status = juce::File ("/proc/self/status").loadFileAsString();
    const auto peakKb = status.fromFirstOccurrenceOf ("VmHWM:", false, false).trim().getLargeIntValue();
    std::printf ("peak resident memory with four maximal waveforms: %lld MB\n", (long long) peakKb / 1024);
    EXPECT_LT (peakKb, 600 * 1024);
}

TEST (WaveformViewRange, DrawsOnlyWhatCanBeSeen)
{
    // At zoom 1 the view shows 2 % of the track.
    const auto range = WaveformGl::visiblePoints (1000001, 0.5, 1.0f, WaveformComponent::baseZoom, 800);
    EXPECT_LT (range.getLength(), 1000000 / 40);
    EXPECT_TRUE (range.contains (500000));
    EXPECT_EQ (WaveformGl::visiblePoints (1000, 0.0, 1.0f, WaveformComponent::baseZoom, 800).getStart(), 0);
    EXPECT_EQ (WaveformGl::visiblePoints (1000, 1.0, 1.0f, WaveformComponent::baseZoom, 800).getEnd(), 1000);
    EXPECT_TRUE (WaveformGl::visiblePoints (1000, 5.0, 1.0f, WaveformComponent::baseZoom, 800).isEmpty()) << "far beyond the end";
    // At zoom 0.25 it shows 8 %: 80 of 1000 points, and a few more for the line widths and margins.
    const auto wide = WaveformGl::visiblePoints (1000, 0.5, 0.25f, WaveformComponent::baseZoom, 800);
    EXPECT_GE (wide.getLength(), 80);
    EXPECT_LE (wide.getLength(), 90);
}
