#pragma once

#include "feed/WaveformData.h"

#include <juce_opengl/juce_opengl.h>

#include <memory>

/** What the waveform view and the compositor draw with alike: one program, whose vertices are x, y, red,
    green, blue, alpha (24 bytes), "position" at attribute 0 and "colour" at attribute 1. Render thread
    only. */
namespace WaveformGl
{
inline constexpr juce::uint32 positionAttribute = 0;
inline constexpr juce::uint32 colourAttribute = 1;
/** The x scale at zoom 1: the whole track spans this many view widths. */
inline constexpr float baseZoom = 50.0f;

/** The waveform program with the attribute locations bound; compile and link results are not
    examined (a broken program draws nothing). */
std::unique_ptr<juce::OpenGLShaderProgram> createProgram (juce::OpenGLContext& context);

/** Places the vertices of the program in use: screen x = (x - offset) * xScale. A play position p sits at
    the centre with offset 2p - 1; xScale is baseZoom * zoom for the waveform, 1 for lines given on screen. */
void setPlacement (juce::OpenGLShaderProgram& program, float offset, float xScale);

/** Binds the buffer and points both attributes at its vertices. */
void bindVertices (juce::uint32 vertexBuffer);

/** Streams the vertices into the buffer and draws them as lines of the given width (the program and
    its uniforms set by the caller). */
void drawLines (juce::uint32 vertexBuffer, const float* vertices, int vertexCount, float width);

/** Writes the rows firstRow to lastRow of an envelope built on the CPU (RGBA texels, rows from the
    bottom, one per pixel, columnCount wide) into an RGBA8 texture at x, y, transparent texels included. */
void uploadEnvelope (juce::uint32 texture, const uint32_t* texels, int columnCount, int firstRow, int lastRow, int x, int y);

/** Puts an envelope built on the CPU (one texel per pixel) into the bound frame buffer by a copy, which
    software renderers make far cheaper than drawing it: only its rows from firstRow to lastRow are
    uploaded and copied, transparent texels included. The texels are built as texelFormat() says, which
    is what the frame buffer stores, so that the copy converts nothing and a software renderer can make
    it a plain memory copy. Render thread only; release before the context goes. */
class EnvelopeTexture
{
public:
    void create();
    void release();
    /** How to build the texels for the bound draw frame buffer. */
    WaveformData::TexelFormat texelFormat() const;
    /** Copies the envelope, built as texelFormat() said, to x, y of the bound draw frame buffer. */
    void copy (const uint32_t* texels, int columnCount, int rowCount, int firstRow, int lastRow, int x, int y);

private:
    juce::uint32 texture = 0, frameBuffer = 0;
    int columns = 0, rows = 0;
};
} // namespace WaveformGl
