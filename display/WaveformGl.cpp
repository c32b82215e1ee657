#include "display/WaveformGl.h"

using namespace juce::gl;

namespace
{
const char* const vertexShader = R"(
    attribute vec2 position;
    attribute vec4 colour;
    uniform   float uOffset;
    uniform   float uHZoom;
    varying   vec4 vColour;

    void main()
    {
        float x = position.x - uOffset;
        x *= uHZoom;
        gl_Position = vec4(x, position.y, 0.0, 1.0);
        vColour = colour;
    })";

const char* const fragmentShader = R"(
    varying vec4 vColour;
    void main()
    {
        gl_FragColor = vec4(vColour.rgb, vColour.a);
    })";

/** Writes the texel rows firstRow to lastRow (as stored, columnCount wide) into the texture at x, y + firstRow. */
void uploadRows (juce::uint32 texture, const uint32_t* texels, int columnCount, int firstRow, int lastRow, int x, int y,
                 GLenum byteOrder)
{
    glBindTexture (GL_TEXTURE_2D, texture);
    glPixelStorei (GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D (GL_TEXTURE_2D, 0, x, y + firstRow, columnCount, lastRow - firstRow + 1, byteOrder, GL_UNSIGNED_BYTE,
                     texels + (size_t) firstRow * (size_t) columnCount);
    glBindTexture (GL_TEXTURE_2D, 0);
}
} // namespace

namespace WaveformGl
{
std::unique_ptr<juce::OpenGLShaderProgram> createProgram (juce::OpenGLContext& context)
{
    auto program = std::make_unique<juce::OpenGLShaderProgram> (context);
    program->addVertexShader (vertexShader);
    program->addFragmentShader (fragmentShader);
    glBindAttribLocation (program->getProgramID(), positionAttribute, "position");
    glBindAttribLocation (program->getProgramID(), colourAttribute, "colour");
    program->link();
    return program;
}

void setPlacement (juce::OpenGLShaderProgram& program, float offset, float xScale)
{
    glUniform1f (glGetUniformLocation (program.getProgramID(), "uOffset"), offset);
    glUniform1f (glGetUniformLocation (program.getProgramID(), "uHZoom"), xScale);
}

void bindVertices (juce::uint32 vertexBuffer)
{
    constexpr GLsizei stride = WaveformData::floatsPerVertex * sizeof (float);
    glBindBuffer (GL_ARRAY_BUFFER, vertexBuffer);
    glEnableVertexAttribArray (positionAttribute);
    glVertexAttribPointer (positionAttribute, 2, GL_FLOAT, GL_FALSE, stride, nullptr);
    glEnableVertexAttribArray (colourAttribute);
    glVertexAttribPointer (colourAttribute, 4, GL_FLOAT, GL_FALSE, stride, (const void*) (2 * sizeof (float)));
}

void drawLines (juce::uint32 vertexBuffer, const float* vertices, int vertexCount, float width)
{
    glLineWidth (width);
    glBindBuffer (GL_ARRAY_BUFFER, vertexBuffer);
    glBufferData (GL_ARRAY_BUFFER, (GLsizeiptr) ((size_t) vertexCount * WaveformData::floatsPerVertex * sizeof (float)),
                  vertices, GL_STREAM_DRAW);
    bindVertices (vertexBuffer);
    glDrawArrays (GL_LINES, 0, vertexCount);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
}

void uploadEnvelope (juce::uint32 texture, const uint32_t* texels, int columnCount, int firstRow, int lastRow, int x, int y)
{
    // Only the rows that hold the envelope: the rest is neither uploaded nor copied.
    uploadRows (texture, texels, columnCount, firstRow, lastRow, x, y, GL_RGBA);
}

void EnvelopeTexture::create()
{
    glGenTextures (1, &texture);
    glBindTexture (GL_TEXTURE_2D, texture);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture (GL_TEXTURE_2D, 0);
    glGenFramebuffers (1, &frameBuffer);
    columns = rows = 0;
}

void EnvelopeTexture::release()
{
    if (frameBuffer != 0)
        glDeleteFramebuffers (1, &frameBuffer);
    if (texture != 0)
        glDeleteTextures (1, &texture);
    texture = frameBuffer = 0;
    columns = rows = 0;
}

WaveformData::TexelFormat EnvelopeTexture::texelFormat() const
{
    // The lines are encoded to sRGB on their way in when the frame buffer is sRGB and encoding is on.
    GLint drawing = 0, encoding = GL_LINEAR;
    glGetIntegerv (GL_DRAW_FRAMEBUFFER_BINDING, &drawing);
    glGetFramebufferAttachmentParameteriv (GL_DRAW_FRAMEBUFFER, drawing == 0 ? (GLenum) GL_BACK_LEFT : (GLenum) GL_COLOR_ATTACHMENT0,
                                           GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING, &encoding);
    const bool srgb = encoding == GL_SRGB && glIsEnabled (GL_FRAMEBUFFER_SRGB) == GL_TRUE;
    // Window buffers hold blue, green, red, alpha. Rows from the top make the copy an upright one in
    // the renderer's own terms (its window rows run downwards), which it can do without a shader.
    return { true, srgb, true };
}

void EnvelopeTexture::copy (const uint32_t* texels, int columnCount, int rowCount, int firstRow, int lastRow, int x, int y)
{
    if (texture == 0 || frameBuffer == 0 || columnCount <= 0 || rowCount <= 0 || firstRow < 0 || lastRow >= rowCount
        || firstRow > lastRow)
        return;

    GLint drawing = 0, reading = 0;
    glGetIntegerv (GL_DRAW_FRAMEBUFFER_BINDING, &drawing);
    glGetIntegerv (GL_READ_FRAMEBUFFER_BINDING, &reading);

    if (columnCount != columns || rowCount != rows)
    {
        glBindTexture (GL_TEXTURE_2D, texture);
        // Unsized, so that the renderer keeps the texels in the order they are given.
        glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA, columnCount, rowCount, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture (GL_TEXTURE_2D, 0);
        glBindFramebuffer (GL_READ_FRAMEBUFFER, frameBuffer);
        glFramebufferTexture2D (GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        columns = columnCount;
        rows = rowCount;
    }
    // Rows from the top: picture row r is texture row rowCount - 1 - r, and the copy turns them over.
    const int topRow = rowCount - 1 - lastRow, bottomRow = rowCount - 1 - firstRow;
    uploadRows (texture, texels, columnCount, topRow, bottomRow, 0, 0, GL_BGRA);

    // The texels are already what the frame buffer stores.
    const bool encoding = glIsEnabled (GL_FRAMEBUFFER_SRGB) == GL_TRUE;
    if (encoding)
        glDisable (GL_FRAMEBUFFER_SRGB);
    glBindFramebuffer (GL_READ_FRAMEBUFFER, frameBuffer);
    glBindFramebuffer (GL_DRAW_FRAMEBUFFER, (GLuint) drawing);
    glBlitFramebuffer (0, bottomRow + 1, columnCount, topRow, x, y + firstRow, x + columnCount, y + lastRow + 1,
                       GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer (GL_READ_FRAMEBUFFER, (GLuint) reading);
    if (encoding)
        glEnable (GL_FRAMEBUFFER_SRGB);
}
} // namespace WaveformGl
