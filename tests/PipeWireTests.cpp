#include "feed/WaveformCache.h"
#include "outputs/WaveformCompositor.h"
#include "tools/grab/PipeWireFrameReceiver.h"
#include "outputs/PipeWireVideo.h"
#include "tools/grab/SharedFrameReceiver.h"
#include "tests/support/CachedWaveform.h"
#include "tests/support/GlWindow.h"
#include "tests/support/PipeWireDaemon.h"
#include "tests/support/SkipOrFail.h"
#include "tests/support/TempHome.h"
#include "tools/wire/WaveformFileWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

namespace
{
constexpr int frameBytes = 1920 * 1080 * 4;
// A consumer that links to a still picture gets it within this time, connecting and linking included.
constexpr int linkToFrameMs = 2000;

/** A compositor publishing under a name of its own, against a PipeWire daemon of the test's own
    (started by each test when it wants one). */
class PipeWireTest : public ::testing::Test
{
protected:
    TempHome home;
    PipeWireDaemon daemon; // before the compositor: it points this process at the daemon's folder
    const juce::String sender = "pipewire test " + juce::String (juce::Random::getSystemRandom().nextInt (1000000));
    WaveformCompositor compositor { sender };
    std::unique_ptr<GlWindow> window;

    void SetUp() override
    {
        const auto missing = PipeWireDaemon::missingPackages();
        if (! missing.empty())
            KESTRIN_SKIP_OR_FAIL ("PipeWire tests need the Debian packages " << missing
                                                                                << " (make setup installs them)");
        window = std::make_unique<GlWindow> (compositor, 2, 2);
        ASSERT_TRUE (GlWindow::pumpUntil ([this] { return compositor.getFramesRendered() > 0; })) << "no OpenGL frame";
    }

    void TearDown() override
    {
        window = nullptr;
        PipeWireVideo::setMediaClass (PipeWireVideo::MediaClass::streamOutput);
    }

    void renderFrame()
    {
        compositor.openGLContext.executeOnGLThread ([this] (juce::OpenGLContext&) { compositor.render(); }, true);
    }

    /** Our node with this test's description, or one with no name when there is none. */
    PipeWireFrameReceiver::Node ourNode()
    {
        for (const auto& node : PipeWireFrameReceiver::listNodes (1000))
            if (node.description == sender)
                return node;
        return {};
    }

    /** Every node of the daemon with its properties, for failure messages. */
    static std::string graph()
    {
        std::string text;
        for (const auto& node : PipeWireFrameReceiver::listObjects ("PipeWire:Interface:Node", 1000))
            text += node.getDescription().toStdString() + "\n";
        return text.empty() ? "no nodes (no daemon?)" : text;
    }

    /** Draws frames until the condition holds or the time runs out. */
    bool renderUntil (const std::function<bool()>& condition, int timeoutMs = 8000)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        while (std::chrono::steady_clock::now() < until)
        {
            renderFrame();
            if (condition())
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
        return false;
    }

    /** Runs gst-launch-1.0 with these pipeline words while drawing frames; its exit status (-1: killed). */
    int runGstreamer (const std::vector<std::string>& pipeline, int timeoutMs = 20000)
    {
        std::vector<std::string> arguments { "gst-launch-1.0", "-q" };
        arguments.insert (arguments.end(), pipeline.begin(), pipeline.end());
        const auto pid = daemon.spawn (arguments, "gst.log");
        if (pid <= 0)
            return -2;
        int status = -1;
        if (renderUntil ([&] { return PipeWireDaemon::hasEnded (pid, status); }, timeoutMs))
            return status;
        return PipeWireDaemon::finish (pid, 0); // killed: -1
    }

    std::string gstLog() const
    {
        return juce::File (daemon.folder() + "/gst.log").loadFileAsString().toStdString();
    }

    void writeFile (const juce::String& name, int points, int8_t value)
    {
        ASSERT_TRUE (writeCachedWaveform (name, points, value));
    }

    /** Deck 1 shows a waveform, drawn and published by the compositor's own pacing; then nothing moves.
        Our node, or one with no name when it did not settle. */
    PipeWireFrameReceiver::Node idleWithAWaveform()
    {
        writeFile ("still", 2001, 100);
        compositor.updateDeck (0, "still", 0.5);
        PipeWireFrameReceiver::Node node;
        const bool settled = GlWindow::pumpUntil (
            [&]
            {
                const auto shared = SharedFrameReceiver::readLatestFrame (sender);
                return shared.isValid() && shared.getPixelAt (960, 143).getAlpha() != 0
                       && compositor.getCompositesPublished() == compositor.getCompositesDrawn()
                       && (node = ourNode()).name.isNotEmpty();
            },
            10000);
        return settled ? node : PipeWireFrameReceiver::Node {};
    }

    /** Lets the message loop run (and with it the compositor's own pacing) for the time. */
    static void pumpFor (int ms)
    {
        GlWindow::pumpUntil ([] { return false; }, ms);
    }
};

bool anyDrawn (const juce::MemoryBlock& rgba, int row, int fromX, int toX)
{
    const auto* p = static_cast<const uint8_t*> (rgba.getData());
    for (int x = fromX; x < toX; ++x)
        if (p[((size_t) row * 1920 + (size_t) x) * 4 + 3] != 0)
            return true;
    return false;
}
} // namespace

TEST_F (PipeWireTest, GstreamerFrameEqualsTheSharedMemoryFrame)
{
    ASSERT_TRUE (daemon.start()) << daemon.failure();
    writeFile ("first", 2001, 100);
    writeFile ("fourth", 2001, 50);
    compositor.updateDeck (0, "first", 0.0);
    compositor.updateDeck (3, "fourth", 1.0);

    PipeWireFrameReceiver::Node node;
    ASSERT_TRUE (renderUntil ([&] { return (node = ourNode()).name.isNotEmpty(); })) << "no node for " << sender << ":\n" << graph();
    EXPECT_EQ (node.mediaClass, "Stream/Output/Video");
    EXPECT_EQ (PipeWireVideo::describeState(), "PipeWire: waiting for a viewer");

    // The command the README gives, then the PNG decoded to plain RGBA bytes by GStreamer as well.
    const auto png = daemon.folder() + "/frame.png", raw = daemon.folder() + "/frame.rgba";
    ASSERT_EQ (runGstreamer ({ "pipewiresrc", "target-object=" + node.name.toStdString(), "num-buffers=1", "!", "videoconvert",
                               "!", "pngenc", "!", "filesink", "location=" + png }),
               0)
        << gstLog();
    ASSERT_EQ (runGstreamer ({ "filesrc", "location=" + png, "!", "pngdec", "!", "videoconvert", "!",
                               "video/x-raw,format=RGBA", "!", "filesink", "location=" + raw }),
               0)
        << gstLog();

    juce::MemoryBlock rgba;
    ASSERT_TRUE (juce::File (raw).loadFileAsData (rgba));
    ASSERT_EQ ((int) rgba.getSize(), frameBytes);

    // The same state drawn again for the shared-memory route, which publishes a frame behind.
    renderFrame();
    renderFrame();
    const auto shared = SharedFrameReceiver::readLatestFrame (sender);
    ASSERT_TRUE (shared.isValid());

    // The shared-memory reader stores premultiplied pixels: the stream's bytes go through the same step;
    // alpha is compared exactly.
    const juce::Image::BitmapData expected (shared, juce::Image::BitmapData::readOnly);
    const auto* p = static_cast<const uint8_t*> (rgba.getData());
    int differentPixels = 0, differentAlpha = 0;
    for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 1920; ++x, p += 4)
        {
            const auto& stored = *reinterpret_cast<const juce::PixelARGB*> (expected.getPixelPointer (x, y));
            juce::PixelARGB streamed (p[3], p[0], p[1], p[2]);
            streamed.premultiply();
            differentAlpha += p[3] != stored.getAlpha() ? 1 : 0;
            differentPixels += streamed.getNativeARGB() != stored.getNativeARGB() ? 1 : 0;
        }
    EXPECT_EQ (differentAlpha, 0);
    EXPECT_EQ (differentPixels, 0);

    // Deck 1 in the top strip from x = 960 on, deck 4 in the bottom strip up to x = 960, and the
    // transparent background.
    EXPECT_FALSE (anyDrawn (rgba, 143, 0, 958));
    EXPECT_TRUE (anyDrawn (rgba, 143, 958, 1100));
    EXPECT_TRUE (anyDrawn (rgba, 935, 820, 962));
    EXPECT_FALSE (anyDrawn (rgba, 935, 962, 1920));
    for (int row : { 0, 20, 400, 540, 700, 1070 })
        EXPECT_FALSE (anyDrawn (rgba, row, 0, 1920)) << "row " << row;
}

TEST_F (PipeWireTest, PublishingSwitchAndMediaClassRemakeTheNode)
{
    ASSERT_TRUE (daemon.start()) << daemon.failure();
    ASSERT_TRUE (renderUntil ([&] { return ourNode().name.isNotEmpty(); }));
    EXPECT_TRUE (ourNode().name.startsWith ("pipewire-test-"));

    compositor.spoutEnabled = false;
    ASSERT_TRUE (renderUntil ([&] { return ourNode().name.isEmpty(); })) << "publishing off removes the node";
    EXPECT_EQ (PipeWireVideo::describeState(), "PipeWire: off");
    EXPECT_FALSE (SharedFrameReceiver::listSenders().contains (sender)) << "and the shared-memory sender with it";

    compositor.spoutEnabled = true;
    ASSERT_TRUE (renderUntil ([&] { return ourNode().name.isNotEmpty(); })) << "on brings it back";

    PipeWireVideo::setMediaClass (PipeWireVideo::MediaClass::cameraSource);
    EXPECT_TRUE (renderUntil ([&] { return ourNode().mediaClass == "Video/Source"; })) << "a new class re-makes the node";
}

TEST_F (PipeWireTest, NoDaemonAtStartThenADaemonAndARestart)
{
    const int publishedBefore = compositor.getFramesPublished();
    EXPECT_TRUE (renderUntil ([&] { return PipeWireVideo::describeState() == "PipeWire: no daemon"; }, 2000));
    for (int i = 0; i < 3; ++i)
        renderFrame();
    EXPECT_GE (compositor.getFramesPublished(), publishedBefore + 2) << "the shared-memory route goes on without PipeWire";

    ASSERT_TRUE (daemon.start()) << daemon.failure();
    EXPECT_TRUE (renderUntil ([&] { return ourNode().name.isNotEmpty(); })) << "the node appears within a few seconds";

    daemon.stop();
    EXPECT_TRUE (renderUntil ([&] { return PipeWireVideo::describeState() == "PipeWire: no daemon"; }, 5000));
    ASSERT_TRUE (daemon.start()) << daemon.failure();
    EXPECT_TRUE (renderUntil ([&] { return ourNode().name.isNotEmpty(); })) << "the node comes back after a restart";
    EXPECT_TRUE (renderUntil ([&] { return PipeWireVideo::describeState() == "PipeWire: waiting for a viewer"; }));
}

TEST_F (PipeWireTest, AConsumerThatStopsReadingCostsDroppedFramesNotTime)
{
    ASSERT_TRUE (daemon.start()) << daemon.failure();
    PipeWireFrameReceiver::Node node;
    ASSERT_TRUE (renderUntil ([&] { return (node = ourNode()).name.isNotEmpty(); }));

    const auto consumer = daemon.spawn ({ "gst-launch-1.0", "-q", "pipewiresrc", "target-object=" + node.name.toStdString(), "!",
                                          "videoconvert", "!", "fakesink" },
                                        "gst.log");
    ASSERT_GT (consumer, 0);
    const int sentBefore = PipeWireVideo::totalFramesSent();
    EXPECT_TRUE (renderUntil ([&] { return PipeWireVideo::totalFramesSent() > sentBefore + 3; }, 15000)) << gstLog();
    EXPECT_EQ (PipeWireVideo::describeState(), "PipeWire: streaming to 1");

    // Stopped, it holds the buffers it has: the program keeps drawing and publishing, dropping stream frames.
    ::kill (consumer, SIGSTOP);
    const int droppedBefore = PipeWireVideo::totalFramesDropped(), publishedBefore = compositor.getFramesPublished();
    const auto started = std::chrono::steady_clock::now();
    // Drawn frames: a plain render may only repeat the picture to the stream, which asks while it drops.
    for (int i = 0; i < 30; ++i)
        compositor.openGLContext.executeOnGLThread ([this] (juce::OpenGLContext&) { compositor.drawFrame(); }, true);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_GE (compositor.getFramesPublished(), publishedBefore + 30) << "every frame still goes to shared memory";
    EXPECT_GT (PipeWireVideo::totalFramesDropped(), droppedBefore);
    // A guard against waiting for the consumer, far above any frame time (no speed goal).
    EXPECT_LT (std::chrono::duration_cast<std::chrono::seconds> (elapsed).count(), 10);

    ::kill (consumer, SIGKILL);
    PipeWireDaemon::finish (consumer, 2000);
    EXPECT_TRUE (renderUntil ([&] { return PipeWireVideo::describeState() == "PipeWire: waiting for a viewer"; }, 5000));
}

TEST_F (PipeWireTest, GrabToolRouteListsAndGrabsOurNode)
{
    ASSERT_TRUE (daemon.start()) << daemon.failure();
    writeFile ("first", 2001, 100);
    compositor.updateDeck (0, "first", 0.0);
    PipeWireFrameReceiver::Node node;
    ASSERT_TRUE (renderUntil ([&] { return (node = ourNode()).name.isNotEmpty(); }));

    juce::Image frame;
    juce::String error;
    std::atomic<bool> grabbed { false };
    std::thread grabber ([&] {
        frame = PipeWireFrameReceiver::grabFrame (node.name, 10000, error);
        grabbed = true;
    });
    renderUntil ([&] { return grabbed.load(); }, 12000);
    grabber.join();
    ASSERT_TRUE (frame.isValid()) << error;
    EXPECT_EQ (frame.getWidth(), 1920);
    EXPECT_EQ (frame.getHeight(), 1080);
    int left = 0, right = 0;
    for (int x = 0; x < 958; ++x)
        left += frame.getPixelAt (x, 143).getAlpha() != 0 ? 1 : 0;
    for (int x = 958; x < 1100; ++x)
        right += frame.getPixelAt (x, 143).getAlpha() != 0 ? 1 : 0;
    EXPECT_EQ (left, 0);
    EXPECT_GT (right, 0) << "deck 1 at the top, from the centre on";

    juce::String noError;
    EXPECT_FALSE (PipeWireFrameReceiver::grabFrame ("no-such-node", 300, noError).isValid());
    EXPECT_TRUE (noError.isNotEmpty());
}

TEST_F (PipeWireTest, AConsumerLinkingToAStillPictureGetsItAtOnce)
{
    ASSERT_TRUE (daemon.start()) << daemon.failure();
    const auto node = idleWithAWaveform();
    ASSERT_TRUE (node.name.isNotEmpty()) << "no settled picture for " << sender << ":\n" << graph();

    // No render is forced here: the compositor's own timer has to answer the link.
    juce::Image frame;
    juce::String error;
    std::atomic<bool> grabbed { false };
    std::thread grabber ([&] {
        frame = PipeWireFrameReceiver::grabFrame (node.name, linkToFrameMs, error);
        grabbed = true;
    });
    GlWindow::pumpUntil ([&] { return grabbed.load(); }, 2 * linkToFrameMs);
    grabber.join();
    ASSERT_TRUE (frame.isValid()) << error.toStdString() << "\n" << graph();

    const auto shared = SharedFrameReceiver::readLatestFrame (sender);
    ASSERT_TRUE (shared.isValid());
    ASSERT_EQ (frame.getBounds(), shared.getBounds());
    EXPECT_NE (frame.getPixelAt (960, 143).getAlpha(), 0) << "deck 1's waveform, not an empty picture";
    const juce::Image::BitmapData streamed (frame, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData stored (shared, juce::Image::BitmapData::readOnly);
    int differentPixels = 0;
    for (int y = 0; y < shared.getHeight(); ++y)
        for (int x = 0; x < shared.getWidth(); ++x)
            differentPixels += streamed.getPixelColour (x, y) != stored.getPixelColour (x, y) ? 1 : 0;
    EXPECT_EQ (differentPixels, 0);
}

TEST_F (PipeWireTest, AStillPictureIsRepeatedToAConsumerWithoutBeingDrawnAgain)
{
    ASSERT_TRUE (daemon.start()) << daemon.failure();
    const auto node = idleWithAWaveform();
    ASSERT_TRUE (node.name.isNotEmpty()) << "no settled picture for " << sender << ":\n" << graph();

    constexpr int quietMs = 600, watchMs = 3000, millisecondsPerSecond = 1000;
    const int renderedAlone = compositor.getFramesRendered();
    pumpFor (quietMs);
    EXPECT_EQ (compositor.getFramesRendered(), renderedAlone) << "nothing moves and nobody watches: nothing is rendered";

    const int sentBefore = PipeWireVideo::totalFramesSent();
    const auto consumer = daemon.spawn ({ "gst-launch-1.0", "-q", "pipewiresrc", "target-object=" + node.name.toStdString(), "!",
                                          "videoconvert", "!", "fakesink" },
                                        "gst.log");
    ASSERT_GT (consumer, 0);
    const juce::ScopeGuard stopConsumer { [consumer] {
        ::kill (consumer, SIGKILL);
        PipeWireDaemon::finish (consumer, 2000);
    } };
    ASSERT_TRUE (GlWindow::pumpUntil ([&] { return PipeWireVideo::totalFramesSent() > sentBefore; }, 15000))
        << "no frame for a consumer of a still picture\n" << gstLog();

    // A publish that the settled picture still had pending when the consumer came may land just now on a
    // loaded machine: the watch starts once the shared picture has been left alone for a while.
    constexpr int stillMs = 500, settleLimitMs = 5000;
    for (int waited = 0, last = compositor.getFramesPublished(), stillFor = 0; stillFor < stillMs && waited < settleLimitMs;)
    {
        pumpFor (stillMs / 5);
        waited += stillMs / 5;
        const int now = compositor.getFramesPublished();
        stillFor = now == last ? stillFor + stillMs / 5 : 0;
        last = now;
    }
    const int sent = PipeWireVideo::totalFramesSent(), drawn = compositor.getCompositesDrawn(),
              published = compositor.getFramesPublished();
    pumpFor (watchMs);
    EXPECT_GE (PipeWireVideo::totalFramesSent() - sent, watchMs / millisecondsPerSecond) << "at least one frame a second";
    EXPECT_EQ (compositor.getCompositesDrawn(), drawn) << "the picture is sent again, not drawn again";
    EXPECT_EQ (compositor.getFramesPublished(), published) << "and the shared picture is left alone";
    EXPECT_EQ (PipeWireVideo::describeState(), "PipeWire: streaming to 1");
}
