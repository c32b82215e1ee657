// The cost of one waveform frame for a very long track against a short one: a dense stretch is drawn
// as one envelope column per pixel, so the long track should cost about the same.
#include "bench/BenchRatios.h"
#include "display/WaveformComponent.h"
#include "tests/support/CachedWaveform.h"
#include "tests/support/GlWindow.h"
#include "tests/support/TempHome.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
constexpr int viewWidth = 800, viewHeight = 180;

/** A view in a window of its own showing a track of the given number of points at zoom 1. */
struct LoadedView
{
    WaveformComponent view;
    GlWindow window { view, viewWidth, viewHeight };
    bool ready = false;

    LoadedView (const juce::String& key, int points)
    {
        writeCachedWaveform (key, sawtoothWaveformContent (points));
        // A large file is read in the background: passes ask again until it is there.
        ready = GlWindow::pumpUntil ([&] { return view.getFramesRendered() > 0; })
                && GlWindow::pumpUntil ([&] { return view.loadWaveform (key, false); }, 10000);
        view.playPosition = 0.37;
    }

    /** One frame, drawn and finished; its time in nanoseconds. */
    double frame()
    {
        const auto start = std::chrono::steady_clock::now();
        view.openGLContext.executeOnGLThread ([&] (juce::OpenGLContext&)
                                              {
                                                  view.render();
                                                  juce::gl::glFinish();
                                              },
                                              true);
        return std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count();
    }
};

/** Frames of a 10 000-point and a 1 000 000-point track in turn, so that both see the same machine. */
void BM_WaveformFrames (benchmark::State& state)
{
    TempHome home;
    LoadedView sparse ("sparse", 10000), dense ("dense", 1000000);
    if (! sparse.ready || ! dense.ready)
    {
        state.SkipWithError ("no OpenGL context or no waveform");
        return;
    }

    double sparseTime = 0.0, denseTime = 0.0;
    bool denseFirst = false;
    for (auto _ : state)
    {
        // Each first in turn, so that neither always follows the other.
        if (denseFirst)
            denseTime += dense.frame();
        sparseTime += sparse.frame();
        if (! denseFirst)
            denseTime += dense.frame();
        denseFirst = ! denseFirst;
    }
    const auto frames = (double) state.iterations();
    state.counters["10k"] = sparseTime / frames;
    state.counters["1M"] = denseTime / frames;
}

BENCHMARK (BM_WaveformFrames)->UseRealTime();

const bool registered = []
{
    registerRatio ("waveform frame, 10 000 vs 1 000 000 points", "BM_WaveformFrames:10k", "BM_WaveformFrames:1M", 0.8);
    return true;
}();
} // namespace
