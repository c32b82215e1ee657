#include "bench/FullHdTexture.h"

#include <vector>

using namespace juce::gl;

FullHdTexture::FullHdTexture (std::function<void()> created, std::function<void()> closing)
    : onCreated (std::move (created)), onClosing (std::move (closing))
{
    context.setRenderer (this);
    context.setContinuousRepainting (false);
    context.attachTo (*this);
}

FullHdTexture::~FullHdTexture()
{
    context.detach();
}

void FullHdTexture::run (const std::function<void (juce::uint32 texture)>& call)
{
    context.executeOnGLThread ([&] (juce::OpenGLContext&)
                               {
                                   call (texture);
                                   glFinish();
                               },
                               true);
}

void FullHdTexture::newOpenGLContextCreated()
{
    glGenTextures (1, &texture);
    glBindTexture (GL_TEXTURE_2D, texture);
    std::vector<uint8_t> pixels ((size_t) width * height * 4, 128);
    glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture (GL_TEXTURE_2D, 0);
    onCreated();
    ready = true;
}

void FullHdTexture::openGLContextClosing()
{
    onClosing();
    glDeleteTextures (1, &texture);
}
