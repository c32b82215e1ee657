// The compositor: a whole published frame with four decks loaded, and the publishing step alone
// (read-back of the 1920x1080 texture and its copy into shared memory).
#include "bench/BenchRatios.h"
#include "bench/FullHdTexture.h"
#include "feed/WaveformCache.h"
#include "outputs/WaveformCompositor.h"
#include "outputs/Spout.h"
#include "tests/support/CachedWaveform.h"
#include "tests/support/GlWindow.h"
#include "tests/support/TempHome.h"
#include "tools/simulator/SyntheticTracks.h"
#include "tools/wire/WaveformFileWriter.h"

#include <benchmark/benchmark.h>

#include <chrono>

using namespace juce::gl;

namespace
{
void BM_CompositorFramePublished (benchmark::State& state)
{
    TempHome home;
    WaveformCompositor compositor ("compositor benchmark");
    GlWindow window (compositor, 2, 2);
    if (! GlWindow::pumpUntil ([&] { return compositor.getFramesRendered() > 0; }))
    {
        state.SkipWithError ("no OpenGL context");
        return;
    }

    for (int k = 0; k < 4; ++k)
    {
        const auto& track = syntheticTracks()[(size_t) k];
        const auto bytes = synthesiseWaveformFile (track, 2, 150.0);
        const auto key = waveformKey (track.title);
        waveformCachePath (key).getParentDirectory().createDirectory();
        waveformCachePath (key).replaceWithData (bytes.data(), bytes.size());
        compositor.updateDeck (k, key, 0.3 + 0.1 * k);
    }

    for (auto _ : state)
        compositor.openGLContext.executeOnGLThread ([&] (juce::OpenGLContext&)
                                                    {
                                                        compositor.drawFrame();
                                                        glFinish();
                                                    },
                                                    true);
}

/** Only the publishing: a 1920x1080 texture read back and copied out, one frame behind. */
void BM_PublishTexture (benchmark::State& state)
{
    std::unique_ptr<Spout> spout;
    FullHdTexture holder ([&]
                          {
                              spout = std::make_unique<Spout>();
                              spout->SetSenderName ("publishing benchmark");
                          },
                          [&]
                          {
                              spout->ReleaseSender();
                              spout.reset();
                          });
    GlWindow window (holder, 2, 2);
    if (! GlWindow::pumpUntil ([&] { return holder.ready.load(); }))
    {
        state.SkipWithError ("no OpenGL context");
        return;
    }
    for (auto _ : state)
        holder.run ([&] (juce::uint32 texture) { spout->SendTexture (texture, GL_TEXTURE_2D, FullHdTexture::width, FullHdTexture::height, true, 0); });
}

/** Writes a track of the given number of points under the key and reads it through the shared loader. */
std::shared_ptr<WaveformLoader::Job> loadTrack (const juce::String& key, int points)
{
    if (! writeCachedWaveform (key, sawtoothWaveformContent (points)))
        return nullptr;
    // A large file is read in the background.
    auto read = WaveformLoader::getShared()->load (key, true);
    if (read == nullptr || ! GlWindow::pumpUntil ([&] { return read->finished.load(); }, 10000) || read->result == nullptr)
        return nullptr;
    return read;
}

/** Published composites of four decks at zoom 1 showing a 10 000-point track and a 1 000 000-point one in
    turn, on one compositor, so that both see the same machine and the same caches. */
void BM_CompositorFrames (benchmark::State& state)
{
    TempHome home;
    WaveformCompositor compositor ("compositor density benchmark");
    GlWindow window (compositor, 2, 2);
    // Held here, the loaded tracks are shared at once when a deck switches to them.
    const auto sparse = loadTrack ("sparse", 10000), dense = loadTrack ("dense", 1000000);
    if (! GlWindow::pumpUntil ([&] { return compositor.getFramesRendered() > 0; }) || sparse == nullptr || dense == nullptr)
    {
        state.SkipWithError ("no OpenGL context or no waveform");
        return;
    }

    const auto show = [&] (const juce::String& key)
    {
        for (int k = 0; k < 4; ++k)
            compositor.updateDeck (k, key, 0.37);
        const auto start = std::chrono::steady_clock::now();
        compositor.openGLContext.executeOnGLThread ([&] (juce::OpenGLContext&)
                                                    {
                                                        compositor.drawFrame();
                                                        glFinish();
                                                    },
                                                    true);
        return std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count();
    };
    show ("sparse");
    show ("dense");

    double sparseTime = 0.0, denseTime = 0.0;
    for (auto _ : state)
    {
        sparseTime += show ("sparse");
        denseTime += show ("dense");
    }
    const auto frames = (double) state.iterations();
    state.counters["10k"] = sparseTime / frames;
    state.counters["1M"] = denseTime / frames;
}

const bool registered = []
{
    registerRatio ("compositor frame, 10 000 vs 1 000 000 points", "BM_CompositorFrames:10k", "BM_CompositorFrames:1M", 0.8);
    return true;
}();

BENCHMARK (BM_CompositorFramePublished)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_CompositorFrames)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_PublishTexture)->UseRealTime()->Unit (benchmark::kMillisecond);
} // namespace
