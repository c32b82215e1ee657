// The PipeWire route of the composite: per frame with a consumer linked (read-back straight into the
// stream's buffer and hand-over) against the shared-memory sender's publishing step (BM_PublishTexture,
// same texture, same run); and the cost with publishing on but nobody linked.
#include "bench/BenchRatios.h"
#include "platform/PipeWireFrameReceiver.h"
#include "platform/PipeWireVideo.h"
#include "tests/support/GlWindow.h"
#include "tests/support/PipeWireDaemon.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <thread>

using namespace juce::gl;

namespace
{
class StreamHolder final : public juce::Component, public juce::OpenGLRenderer
{
public:
    StreamHolder()
    {
        context.setRenderer (this);
        context.setContinuousRepainting (false);
        context.attachTo (*this);
    }
    ~StreamHolder() override { context.detach(); }

    void newOpenGLContextCreated() override
    {
        glGenTextures (1, &texture);
        glBindTexture (GL_TEXTURE_2D, texture);
        std::vector<uint8_t> pixels (1920 * 1080 * 4, 128);
        glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, 1920, 1080, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindTexture (GL_TEXTURE_2D, 0);
        video = std::make_unique<PipeWireVideo> ("pipewire benchmark");
        ready = true;
    }
    void renderOpenGL() override {}
    void openGLContextClosing() override
    {
        video.reset();
        glDeleteTextures (1, &texture);
    }

    /** One frame as the compositor publishes it, finished on the GPU side. */
    bool send()
    {
        bool sent = false;
        context.executeOnGLThread ([&] (juce::OpenGLContext&)
                                   {
                                       sent = video->SendTexture (texture, 1920, 1080, 0);
                                       glFinish();
                                   },
                                   true);
        return sent;
    }

    juce::OpenGLContext context;
    GLuint texture = 0;
    std::unique_ptr<PipeWireVideo> video;
    std::atomic<bool> ready { false };
};

void runPipeWire (benchmark::State& state, bool withConsumer)
{
    if (! PipeWireDaemon::missingPackages().empty())
    {
        state.SkipWithError ("PipeWire packages missing (make setup)");
        return;
    }
    PipeWireDaemon daemon;
    if (! daemon.start())
    {
        state.SkipWithError (daemon.failure().c_str());
        return;
    }
    StreamHolder holder;
    GlWindow window (holder, 2, 2);
    if (! GlWindow::pumpUntil ([&] { return holder.ready.load(); }))
    {
        state.SkipWithError ("no OpenGL context");
        return;
    }

    pid_t consumer = -1;
    if (withConsumer)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (PipeWireFrameReceiver::listNodes (500).empty() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        consumer = daemon.spawn ({ "gst-launch-1.0", "-q", "pipewiresrc", "target-object=" + holder.video->getNodeName().toStdString(),
                                   "!", "videoconvert", "!", "fakesink" },
                                 "gst.log");
        while (! holder.send() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        if (holder.video->getFramesSent() == 0)
        {
            state.SkipWithError ("the consumer did not link");
            PipeWireDaemon::finish (consumer, 0);
            return;
        }
    }

    const int droppedBefore = holder.video->getFramesDropped();
    for (auto _ : state)
        holder.send();
    state.counters["dropped"] = holder.video->getFramesDropped() - droppedBefore;

    if (consumer > 0)
    {
        ::kill (consumer, SIGTERM);
        PipeWireDaemon::finish (consumer, 2000);
    }
}

void BM_PublishTexturePipeWire (benchmark::State& state)
{
    runPipeWire (state, true);
}

void BM_PipeWireNoConsumer (benchmark::State& state)
{
    runPipeWire (state, false);
}

BENCHMARK (BM_PublishTexturePipeWire)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_PipeWireNoConsumer)->UseRealTime(); // nanoseconds, as the budget

const bool registered = []
{
    registerRatio ("PipeWire frame with a consumer vs shared-memory publishing", "BM_PublishTexture", "BM_PublishTexturePipeWire", 1.0);
    registerBudget ("PipeWire with no consumer vs a 16.7 ms frame", "BM_PipeWireNoConsumer", 16.7e6, 0.02);
    return true;
}();
} // namespace
