#pragma once

#include <juce_opengl/juce_opengl.h>

#include <memory>

/** What the waveform view and the compositor draw with alike: vertices of x, y, red, green, blue,
    alpha (24 bytes), "position" at attribute 0 and "colour" at attribute 1. Render thread only. */
namespace WaveformGl
{
inline constexpr juce::uint32 positionAttribute = 0;
inline constexpr juce::uint32 colourAttribute = 1;

/** A program of the two shader texts with the attribute locations bound; compile and link results
    are not examined (a broken program draws nothing). */
std::unique_ptr<juce::OpenGLShaderProgram> createProgram (juce::OpenGLContext& context, const char* vertexShader,
                                                          const char* fragmentShader);

/** Sets a float uniform, looked up by name. */
void setUniform (juce::OpenGLShaderProgram& program, const char* name, float value);

/** The points a frame needs to draw: only those whose segments can reach a view of this width at this
    position and zoom (x scale baseZoom times zoom), plus a margin of segments, so that the pixels are
    those of drawing the whole track. */
juce::Range<int> visiblePoints (int pointCount, double playPosition, float zoom, float baseZoom, int viewWidth);

/** Binds the buffer and points both attributes at its vertices. */
void bindVertices (juce::uint32 vertexBuffer);

/** A texture that shows a picture built on the CPU over the whole viewport; transparent texels leave
    what is under them. Render thread only; release before the context goes. */
struct ImageTexture
{
    std::unique_ptr<juce::OpenGLShaderProgram> program;
    juce::uint32 texture = 0;
    int width = 0, height = 0;

    void create (juce::OpenGLContext& context);
    void release();
    /** Uploads RGBA pixels (rows from the bottom) of the given size and draws them over the viewport. */
    void draw (const uint8_t* pixels, int imageWidth, int imageHeight);
};
} // namespace WaveformGl
