#include "display/WaveformGl.h"

#include "feed/WaveformVertices.h"

#include <algorithm>
#include <cmath>

using namespace juce::gl;

namespace
{
constexpr int marginPoints = 2;

const char* const imageVertexShader = "\n    attribute vec2 position;\n    varying vec2 vTexel;\n\n    void main()\n    {\n        gl_Position = vec4 (position, 0.0, 1.0);\n        vTexel = position * 0.5 + 0.5;\n    }";
const char* const imageFragmentShader = "\n    uniform sampler2D uImage;\n    varying vec2 vTexel;\n\n    void main()\n    {\n        vec4 c = texture2D (uImage, vTexel);\n        if (c.a == 0.0)\n            discard;\n        gl_FragColor = c;\n    }";
} // namespace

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

void ImageTexture::create (juce::OpenGLContext& context)
{
    program = createProgram (context, imageVertexShader, imageFragmentShader);
    glGenTextures (1, &texture);
    glBindTexture (GL_TEXTURE_2D, texture);
    // One texel per pixel, exactly.
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture (GL_TEXTURE_2D, 0);
    width = height = 0;
}

void ImageTexture::release()
{
    if (texture != 0)
        glDeleteTextures (1, &texture);
    texture = 0;
    width = height = 0;
    program.reset();
}

void ImageTexture::draw (const uint8_t* pixels, int imageWidth, int imageHeight)
{
    if (program == nullptr || texture == 0 || imageWidth <= 0 || imageHeight <= 0)
        return;

    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, texture);
    glPixelStorei (GL_UNPACK_ALIGNMENT, 1);
    if (imageWidth != width || imageHeight != height)
    {
        glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, imageWidth, imageHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        width = imageWidth;
        height = imageHeight;
    }
    else
    {
        glTexSubImage2D (GL_TEXTURE_2D, 0, 0, 0, imageWidth, imageHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    }

    program->use();
    glUniform1i (glGetUniformLocation (program->getProgramID(), "uImage"), 0);
    static const float corners[] = { -1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f };
    glBindBuffer (GL_ARRAY_BUFFER, 0);
    glDisableVertexAttribArray (colourAttribute);
    glEnableVertexAttribArray (positionAttribute);
    glVertexAttribPointer (positionAttribute, 2, GL_FLOAT, GL_FALSE, 0, corners);
    glDrawArrays (GL_TRIANGLE_STRIP, 0, 4);
    glDisableVertexAttribArray (positionAttribute);
    glEnableVertexAttribArray (colourAttribute);
    glBindTexture (GL_TEXTURE_2D, 0);
}
} // namespace WaveformGl
