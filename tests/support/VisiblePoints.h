#pragma once

#include "feed/WaveformData.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace WaveformGl
{
/** The points a waveform view of this width draws as lines at this position and zoom (x scale zoomScale
    times zoom), as the view asks its waveform for them: only those whose segments can reach the view,
    plus a margin, so that the pixels are those of drawing the whole track. */
inline juce::Range<int> visiblePoints (int pointCount, double playPosition, float zoom, float zoomScale, int viewWidth)
{
    if (pointCount < 2)
        return {};

    const WaveformData data (std::vector<WaveformData::Point> ((size_t) pointCount), 1.0f);
    const float offset = (float) ((pointCount - 1) * playPosition) / (float) (pointCount - 1) * 2.0f;
    std::vector<float> vertices;
    std::vector<uint32_t> texels;
    const auto frame = data.buildFrame (offset - 1.0f, zoomScale * zoom, viewWidth, 1, std::max (1.0f, zoom), false,
                                        vertices, texels);
    if (frame.vertexCount == 0)
        return {};

    // x = 2i / (N - 1) - 1 at point i.
    const auto first = (int) std::lround ((vertices[0] + 1.0) * (pointCount - 1) / 2.0);
    return { first, first + frame.vertexCount / 2 };
}
} // namespace WaveformGl
