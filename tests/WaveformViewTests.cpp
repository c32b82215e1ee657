#include "display/WaveformComponent.h"
#include "display/WaveformGl.h"
#include "feed/WaveformCache.h"
#include "tests/support/GlWindow.h"
#include "tests/support/TempHome.h"
#include "tools/wire/WaveformFileWriter.h"

#include <gtest/gtest.h>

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
