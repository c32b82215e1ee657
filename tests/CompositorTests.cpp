#include "feed/WaveformCache.h"
#include "outputs/WaveformCompositor.h"
#include "tools/grab/SharedFrameReceiver.h"
#include "tests/support/CachedWaveform.h"
#include "tests/support/GlWindow.h"
#include "tests/support/TempHome.h"
#include "tools/simulator/SyntheticTracks.h"
#include "tools/wire/WaveformFileWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <cstdio>
#include <functional>

namespace
{
/** A compositor on this test's display, publishing under a sender name of its own. */
class CompositorTest : public ::testing::Test
{
protected:
    TempHome home;
    const juce::String sender = "compositor test " + juce::String (juce::Random::getSystemRandom().nextInt());
    WaveformCompositor compositor { sender };
    std::unique_ptr<GlWindow> window;

    void SetUp() override
    {
        window = std::make_unique<GlWindow> (compositor, 2, 2);
        ASSERT_TRUE (GlWindow::pumpUntil ([this] { return compositor.getFramesRendered() > 0; })) << "no OpenGL frame";
    }

    void TearDown() override { window = nullptr; }

    /** Asks for a composite and, pumping only the message loop, reads what is published once it has
        reached the shared picture (or, with publishing off, once it was rendered); an invalid image
        when that did not happen in time. */
    juce::Image publishedFrame()
    {
        const int drawn = compositor.getCompositesDrawn(), rendered = compositor.getFramesRendered();
        compositor.requestFrame();
        // On a time-out no frame at all: the one still shared is from before the call.
        if (! GlWindow::pumpUntil ([&]
                                   {
                                       return compositor.spoutEnabled.load() ? compositor.getCompositesPublished() > drawn
                                                                             : compositor.getFramesRendered() > rendered;
                                   }))
            return {};
        return SharedFrameReceiver::readLatestFrame (sender);
    }

    /** Pumps only the message loop until the published picture satisfies the condition; the time until
        the first composite drawn after the call reached the shared picture, in milliseconds, or -1. */
    double waitForPicture (const std::function<bool (const juce::Image&)>& condition, int timeoutMs = 2000)
    {
        const double start = juce::Time::getMillisecondCounterHiRes();
        const int published = compositor.getCompositesPublished();
        double reached = -1.0;
        const bool seen = GlWindow::pumpUntil ([&]
                                               {
                                                   if (reached < 0.0 && compositor.getCompositesPublished() > published)
                                                       reached = juce::Time::getMillisecondCounterHiRes() - start;
                                                   if (reached < 0.0)
                                                       return false;
                                                   const auto frame = SharedFrameReceiver::readLatestFrame (sender);
                                                   return frame.isValid() && condition (frame);
                                               },
                                               timeoutMs);
        return seen ? reached : -1.0;
    }

    void writeFile (const juce::String& name, int points, int8_t value)
    {
        ASSERT_TRUE (writeCachedWaveform (name, points, value));
    }

    /** True when some pixel of the row between the two columns (end excluded) is not transparent. */
    static bool anyDrawn (const juce::Image& image, int row, int fromX, int toX)
    {
        for (int x = fromX; x < toX; ++x)
            if (image.getPixelAt (x, row).getAlpha() != 0)
                return true;
        return false;
    }

    /** The rows (from the top) in which some pixel is not transparent. */
    static juce::Range<int> drawnRows (const juce::Image& image)
    {
        int first = -1, last = -1;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); x += 4)
                if (image.getPixelAt (x, y).getAlpha() != 0)
                {
                    first = first < 0 ? y : first;
                    last = y;
                    break;
                }
        return first < 0 ? juce::Range<int>() : juce::Range<int> (first, last + 1);
    }
};
} // namespace

TEST_F (CompositorTest, EmptyDecksPublishATransparentFullHdFrame)
{
    const auto frame = publishedFrame();
    ASSERT_TRUE (frame.isValid());
    EXPECT_EQ (frame.getWidth(), 1920);
    EXPECT_EQ (frame.getHeight(), 1080);
    EXPECT_TRUE (drawnRows (frame).isEmpty());
    EXPECT_TRUE (SharedFrameReceiver::listSenders().contains (sender));
}

TEST_F (CompositorTest, DecksOneAndFourInTheirStripsWithThePositionAtTheCentre)
{
    writeFile ("first", 2001, 100);
    writeFile ("fourth", 2001, 50);
    compositor.updateDeck (0, "first", 0.0);
    compositor.updateDeck (3, "fourth", 1.0);
    compositor.updateDeck (7, "first", 0.5); // no such deck: ignored

    const auto frame = publishedFrame();
    ASSERT_TRUE (frame.isValid());

    // Deck 1 in rows 24..263 from the top, deck 4 in rows 816..1055; nothing elsewhere.
    const auto top = drawnRows (frame.getClippedImage ({ 0, 0, 1920, 540 }));
    const auto bottom = drawnRows (frame.getClippedImage ({ 0, 540, 1920, 540 }));
    EXPECT_GE (top.getStart(), 24);
    EXPECT_LE (top.getEnd(), 264);
    EXPECT_GE (bottom.getStart() + 540, 816);
    EXPECT_LE (bottom.getEnd() + 540, 1056);
    // Within 108 pixels of a strip's middle row (143.5 and 935.5).
    EXPECT_GE (top.getStart(), 143 - 108);
    EXPECT_LE (top.getEnd(), 144 + 108);
    EXPECT_TRUE (drawnRows (frame.getClippedImage ({ 0, 264, 1920, 552 })).isEmpty()) << "decks 2 and 3 stay transparent";

    // Position 0: deck 1 starts at x = 960 (nothing to the left); position 1: deck 4 ends there.
    EXPECT_FALSE (anyDrawn (frame, 143, 0, 958));
    EXPECT_TRUE (anyDrawn (frame, 143, 958, 1100));
    EXPECT_TRUE (anyDrawn (frame, 935, 820, 962));
    EXPECT_FALSE (anyDrawn (frame, 935, 962, 1920));
}

TEST_F (CompositorTest, KeysReadOnceAndANewTrackEmptiesTheStripUntilItsWaveformIsThere)
{
    writeFile ("track", 2001, 100);
    compositor.updateDeck (1, "track", 0.0);
    compositor.updateDeck (1, "track", 0.0);
    EXPECT_EQ (compositor.getFileReads(), 1);

    compositor.updateDeck (1, "not yet cached", 0.0);
    compositor.updateDeck (1, "not yet cached", 1.0);
    EXPECT_EQ (compositor.getFileReads(), 3) << "a missing file is tried again on every call";

    // A file refused as too long: its header claims one point more than a waveform may have.
    auto refused = encodeWaveformFile ({ 1, 2, { 1, -1, 2, -2 }, {}, false });
    constexpr int pointCountOffset = 20;
    const int32_t tooMany = maximumWaveformPoints + 1;
    std::memcpy (refused.data() + pointCountOffset, &tooMany, sizeof (tooMany));
    ASSERT_TRUE (waveformCachePath ("too long").replaceWithData (refused.data(), refused.size()));

    compositor.updateDeck (1, "track", 1.0);
    const int strip = 24 + 120; // deck 1's middle row
    for (const juce::String next : { "not yet cached", "too long" })
    {
        SCOPED_TRACE (next);
        compositor.updateDeck (0, "track", 0.5);
        auto frame = publishedFrame();
        ASSERT_TRUE (frame.isValid());
        ASSERT_TRUE (anyDrawn (frame, strip, 0, 1920)) << "deck 1 shows its first track";

        compositor.updateDeck (0, next, 0.5);
        frame = publishedFrame();
        ASSERT_TRUE (frame.isValid());
        EXPECT_FALSE (anyDrawn (frame, strip, 0, 1920)) << "the strip is empty, not the last track's waveform";
        EXPECT_TRUE (anyDrawn (frame, 24 + 264 + 120, 820, 962)) << "deck 2 keeps its own waveform";
    }

    // Once the new track's waveform arrives, it is drawn.
    writeFile ("not yet cached", 2001, 100);
    compositor.updateDeck (0, "not yet cached", 0.5);
    EXPECT_TRUE (anyDrawn (publishedFrame(), strip, 0, 1920));
}

TEST_F (CompositorTest, ZoomScalesButLinesStayOnePixel)
{
    // Eleven points far apart: at zoom 8 one segment lies left of the centre.
    writeFile ("sparse", 11, 100);
    compositor.updateDeck (0, "sparse", 0.5 + 0.25 / (WaveformCompositor::baseZoom * 8.0));
    compositor.zoomFactor = 8.0f;
    const auto frame = publishedFrame();

    int lit = 0;
    for (int x = 0; x < 960; ++x)
        lit += frame.getPixelAt (x, 143).getAlpha() > 128 ? 1 : 0;
    EXPECT_GE (lit, 1);
    EXPECT_LE (lit, 2) << "line width 1 whatever the zoom";
}

TEST_F (CompositorTest, DenseStripsShowWhatDrawingEveryVertexShows)
{
    // A long mix at 150 points per second on decks 1 and 4, dense enough for the picture of its columns at
    // every zoom (2.6 points per column at zoom 8); the picture is copied into its strip.
    const SyntheticTrack mix { "dense mix", "a", "b", "", 124.0, 2000000.0 / 150.0 };
    const auto bytes = synthesiseWaveformFile (mix, 2, 150.0);
    waveformCachePath ("mix").getParentDirectory().createDirectory();
    ASSERT_TRUE (waveformCachePath ("mix").replaceWithData (bytes.data(), bytes.size()));
    const auto read = WaveformLoader::getShared()->load ("mix", true);
    ASSERT_TRUE (read != nullptr && GlWindow::pumpUntil ([&] { return read->finished.load(); }, 10000));

    for (const float zoom : { 0.25f, 1.0f, 8.0f })
    {
        SCOPED_TRACE (zoom);
        compositor.zoomFactor = zoom;
        compositor.updateDeck (0, "mix", 0.37);
        compositor.updateDeck (3, "mix", 0.81);
        compositor.levelOfDetail = false;
        const auto everyVertex = publishedFrame();
        compositor.levelOfDetail = true;
        const int envelopesBefore = compositor.getEnvelopeStrips();
        const auto detailed = publishedFrame();
        ASSERT_TRUE (everyVertex.isValid() && detailed.isValid());
        ASSERT_GE (compositor.getEnvelopeStrips(), envelopesBefore + 2) << "both strips drawn as the picture of their columns";

        // Smoothed lines drawn without blending leave their coverage in alpha, so every vertex gives
        // a picture with transparent specks where the last line to reach a pixel barely covers it; the
        // picture of the columns is opaque. So: where the lines draw, the picture draws, in their colours
        // where they cover most of a pixel; and the picture draws nothing away from the lines (no line
        // pixel within one pixel of it). Only pixels that either route draws count.
        const auto linesNear = [&] (int x, int y)
        {
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (everyVertex.getPixelAt (x + dx, y + dy).getAlpha() != 0)
                        return true;
            return false;
        };
        int either = 0, linesDrawn = 0, drawnToo = 0, strayPixels = 0, covered = 0, sameColour = 0;
        for (const int strip : { 24, 816 })
            for (int y = strip; y < strip + WaveformCompositor::stripHeight; ++y)
                for (int x = 0; x < WaveformCompositor::frameWidth; ++x)
                {
                    const auto p = everyVertex.getPixelAt (x, y), q = detailed.getPixelAt (x, y);
                    if (p.getAlpha() == 0 && q.getAlpha() == 0)
                        continue;
                    ++either;
                    if (p.getAlpha() == 0)
                    {
                        strayPixels += linesNear (x, y) ? 0 : 1;
                        continue;
                    }
                    ++linesDrawn;
                    drawnToo += q.getAlpha() != 0 ? 1 : 0;
                    if (p.getAlpha() < 128)
                        continue;
                    ++covered;
                    sameColour += std::abs (p.getRed() - q.getRed()) <= 16 && std::abs (p.getGreen() - q.getGreen()) <= 16
                                          && std::abs (p.getBlue() - q.getBlue()) <= 16
                                      ? 1
                                      : 0;
                }
        std::printf ("compositor zoom %.2f: %.4f of line pixels drawn, %.4f of drawn pixels away from the lines, "
                     "%.4f of covered ones in their colour\n",
                     zoom, (double) drawnToo / linesDrawn, (double) strayPixels / either, (double) sameColour / covered);
        EXPECT_GE ((double) drawnToo / linesDrawn, 0.99);
        EXPECT_LE ((double) strayPixels / either, 0.01);
        EXPECT_GE ((double) sameColour / covered, 0.99);
    }
}

TEST_F (CompositorTest, TogglingPublishingRemovesAndBringsBackTheSender)
{
    ASSERT_TRUE (publishedFrame().isValid());
    compositor.spoutEnabled = false;
    publishedFrame();
    EXPECT_FALSE (SharedFrameReceiver::listSenders().contains (sender));
    EXPECT_FALSE (SharedFrameReceiver::readLatestFrame (sender).isValid());

    compositor.spoutEnabled = true;
    EXPECT_TRUE (publishedFrame().isValid());
    EXPECT_TRUE (SharedFrameReceiver::listSenders().contains (sender));
}

// Mended: with every deck idle the shared picture used to lag a change until something else moved.
TEST_F (CompositorTest, WhileIdleEveryChangeReachesTheSharedPictureByItself)
{
    // From the start, with no decks: a transparent frame.
    EXPECT_TRUE (GlWindow::pumpUntil ([&]
                                      {
                                          const auto f = SharedFrameReceiver::readLatestFrame (sender);
                                          return f.isValid() && f.getWidth() == 1920 && drawnRows (f).isEmpty();
                                      }));
    EXPECT_TRUE (SharedFrameReceiver::listSenders().contains (sender));

    // A waveform arriving for a stopped deck.
    writeFile ("stopped", 200001, 100);
    compositor.updateDeck (0, "stopped", 0.5);
    const double arrival = waitForPicture ([] (const juce::Image& f) { return anyDrawn (f, 143, 0, 1920); });
    EXPECT_GE (arrival, 0.0);

    // Nothing moving: no further composites.
    GlWindow::pumpUntil ([] { return false; }, 100);
    const int idle = compositor.getCompositesDrawn();
    GlWindow::pumpUntil ([] { return false; }, 300);
    EXPECT_EQ (compositor.getCompositesDrawn(), idle) << "no frame when nothing changed";

    // A zoom click: at zoom 1 the strip holds 4000 points (an envelope over the whole width), at zoom 8
    // only 500 one-pixel lines.
    const auto drawnWidth = [] (const juce::Image& f)
    {
        int n = 0;
        for (int x = 0; x < 1920; ++x)
            n += f.getPixelAt (x, 143).getAlpha() != 0 ? 1 : 0;
        return n;
    };
    compositor.zoomFactor = 8.0f;
    const double zoomed = waitForPicture ([&] (const juce::Image& f) { return drawnWidth (f) < 1900; });
    EXPECT_GE (zoomed, 0.0);

    // Publishing off removes the sender; back on, the current picture returns by itself.
    compositor.spoutEnabled = false;
    EXPECT_TRUE (GlWindow::pumpUntil ([&] { return ! SharedFrameReceiver::listSenders().contains (sender); }));
    compositor.spoutEnabled = true;
    const double back = waitForPicture ([&] (const juce::Image& f) { return anyDrawn (f, 143, 900, 1020) && drawnWidth (f) < 1900; });
    EXPECT_GE (back, 0.0);
    std::printf ("shared picture after a change: waveform %.0f ms, zoom %.0f ms, publishing on %.0f ms\n", arrival, zoomed, back);
}

TEST_F (CompositorTest, FourDecksAtThirtyUpdatesASecondDrawAtMostThirtyComposites)
{
    for (int k = 0; k < 4; ++k)
        writeFile ("deck " + juce::String (k), 200000, (int8_t) (40 + 10 * k));

    // Four decks updating 30 times a second each, 8 ms apart, as a deck server's interleave.
    constexpr double intervalMs = 1000.0 / 30.0;
    const double start = juce::Time::getMillisecondCounterHiRes();
    std::array<double, 4> next { start, start + 8.0, start + 16.0, start + 24.0 };
    const auto runFor = [&] (double ms)
    {
        const double end = juce::Time::getMillisecondCounterHiRes() + ms;
        for (double now = juce::Time::getMillisecondCounterHiRes(); now < end; now = juce::Time::getMillisecondCounterHiRes())
        {
            for (int k = 0; k < 4; ++k)
                if (now >= next[(size_t) k])
                {
                    compositor.updateDeck (k, "deck " + juce::String (k), 0.3 + (now - start) * 1.0e-5);
                    next[(size_t) k] += intervalMs;
                }
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
    };

    runFor (500.0);
    const int before = compositor.getCompositesDrawn();
    runFor (2000.0);
    const int drawn = compositor.getCompositesDrawn() - before;
    std::printf ("composites drawn in 2 s: %d\n", drawn);
    EXPECT_LE (drawn, 61) << "at most the rate of the fastest deck";
    EXPECT_GE (drawn, 30) << "and still following it";
}
