// The cost of one waveform frame for a very long track against a short one: a dense stretch is drawn
// as one envelope column per pixel, so the long track should cost about the same.
#include "bench/BenchRatios.h"
#include "display/WaveformComponent.h"
#include "feed/WaveformCache.h"
#include "tests/support/GlWindow.h"
#include "tests/support/TempHome.h"
#include "tools/wire/WaveformFileWriter.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int viewWidth = 800, viewHeight = 180;

void frameCost (benchmark::State& state, int points)
{
    TempHome home;
    WaveformFileContent content;
    content.points = points;
    content.values.resize ((size_t) points * 2);
    for (size_t i = 0; i < content.values.size(); ++i)
        content.values[i] = (int8_t) ((i * 37) % 200 - 100);
    const auto bytes = encodeWaveformFile (content);
    const auto file = waveformCachePath ("bench");
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.data(), bytes.size());

    WaveformComponent view;
    GlWindow window (view, viewWidth, viewHeight);
    // A large file is read in the background: passes ask again until it is there.
    if (! GlWindow::pumpUntil ([&] { return view.getFramesRendered() > 0; })
        || ! GlWindow::pumpUntil ([&] { return view.loadWaveform ("bench", false); }, 10000))
    {
        state.SkipWithError ("no OpenGL context or no waveform");
        return;
    }
    view.playPosition = 0.37;

    for (auto _ : state)
        view.openGLContext.executeOnGLThread ([&] (juce::OpenGLContext&)
                                              {
                                                  view.render();
                                                  juce::gl::glFinish();
                                              },
                                              true);
}

void BM_WaveformFrame10kPoints (benchmark::State& state) { frameCost (state, 10000); }
void BM_WaveformFrame1MPoints (benchmark::State& state) { frameCost (state, 1000000); }

BENCHMARK (BM_WaveformFrame10kPoints)->UseRealTime();
BENCHMARK (BM_WaveformFrame1MPoints)->UseRealTime();

const bool registered = []
{
    registerRatio ("waveform frame, 10 000 vs 1 000 000 points", "BM_WaveformFrame10kPoints", "BM_WaveformFrame1MPoints", 0.8);
    return true;
}();
} // namespace
