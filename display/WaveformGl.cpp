#include "display/WaveformGl.h"

#include "feed/WaveformVertices.h"

#include <algorithm>
#include <cmath>

using namespace juce::gl;

namespace
{
constexpr int marginPoints = 2;
}

namespace WaveformGl
{
std::unique_ptr<juce::OpenGLShaderProgram> createProgram (juce::OpenGLContext& context, const char* vertexShader,
                                                          const char* fragmentShader)
{
    auto program = std::make_unique<juce::OpenGLShaderProgram> (context);
    program->addVertexShader (vertexShader);
    program->addFragmentShader (fragmentShader);
    glBindAttribLocation (program->getProgramID(), positionAttribute, "position");
    glBindAttribLocation (program->getProgramID(), colourAttribute, "colour");
    program->link();
    return program;
}

void setUniform (juce::OpenGLShaderProgram& program, const char* name, float value)
{
    glUniform1f (glGetUniformLocation (program.getProgramID(), name), value);
}

juce::Range<int> visiblePoints (int pointCount, double position, float zoom, float baseZoom, int viewWidth)
{
    if (pointCount < 2)
        return {};

    // Screen x = (x - (2p - 1)) * 50 * zoom for a point at file x = 2i / (N - 1) - 1. The view spans
    // screen x from -1 to 1; a line reaches half its width (zoom pixels at most) beyond its point.
    const double scale = (double) baseZoom * zoom;
    const double halfLinePixels = std::max (1.0, (double) zoom) * 0.5 + 1.0;
    const double reach = (1.0 + 2.0 * halfLinePixels / std::max (1, viewWidth)) / scale;
    const double centre = 2.0 * position - 1.0;
    const double pointsPerUnit = (pointCount - 1) / 2.0;

    const double first = std::floor ((centre - reach + 1.0) * pointsPerUnit) - marginPoints;
    const double last = std::ceil ((centre + reach + 1.0) * pointsPerUnit) + marginPoints;
    const double clampedFirst = std::clamp (first, 0.0, (double) pointCount);
    const double clampedEnd = std::clamp (last + 1.0, 0.0, (double) pointCount);
    return { (int) clampedFirst, std::max ((int) clampedFirst, (int) clampedEnd) };
}

void bindVertices (juce::uint32 vertexBuffer)
{
    constexpr GLsizei stride = WaveformVertices::floatsPerVertex * sizeof (float);
    glBindBuffer (GL_ARRAY_BUFFER, vertexBuffer);
    glEnableVertexAttribArray (positionAttribute);
    glVertexAttribPointer (positionAttribute, 2, GL_FLOAT, GL_FALSE, stride, nullptr);
    glEnableVertexAttribArray (colourAttribute);
    glVertexAttribPointer (colourAttribute, 4, GL_FLOAT, GL_FALSE, stride, (const void*) (2 * sizeof (float)));
}
} // namespace WaveformGl
