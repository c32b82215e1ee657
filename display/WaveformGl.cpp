#include "display/WaveformGl.h"

#include "feed/WaveformVertices.h"

using namespace juce::gl;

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
