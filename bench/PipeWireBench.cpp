// The PipeWire route of the composite: per frame with a consumer linked (read-back straight into the
// stream's buffer and hand-over) against the shared-memory sender's publishing step (BM_PublishTexture,
// same texture, same run); and the cost with publishing on but nobody linked.
#include "bench/BenchRatios.h"
#include "bench/FullHdTexture.h"
#include "tools/grab/PipeWireFrameReceiver.h"
#include "outputs/PipeWireVideo.h"
#include "tests/support/GlWindow.h"
#include "tests/support/PipeWireDaemon.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <thread>

using namespace juce::gl;

namespace
{
/** The texture and the PipeWire sender, made and dropped on the texture's render thread. */
struct StreamHolder
{
    std::unique_ptr<PipeWireVideo> video;
    FullHdTexture texture { [this] { video = std::make_unique<PipeWireVideo> ("pipewire benchmark"); }, [this] { video.reset(); } };

    /** One frame as the compositor publishes it, finished on the GPU side. */
    bool send()
    {
        bool sent = false;
        texture.run ([&] (juce::uint32 id) { sent = video->SendTexture (id, FullHdTexture::width, FullHdTexture::height, 0); });
        return sent;
    }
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
    GlWindow window (holder.texture, 2, 2);
    if (! GlWindow::pumpUntil ([&] { return holder.texture.ready.load(); }))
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
