#pragma once

#include <juce_opengl/juce_opengl.h>

/** Publishes a finished OpenGL texture to other programs. Render thread only. */
class TextureShare
{
public:
    virtual ~TextureShare() = default;

    /** True when the share brings a render target of its own (drawn between beginFrame and endFrame). */
    virtual bool hasOwnTarget() = 0;
    virtual bool beginFrame (int width, int height) = 0;
    virtual void endFrame() = 0;

    /** Publishes a finished GL_TEXTURE_2D texture of this size. */
    virtual bool sendTexture (juce::uint32 texture, int width, int height) = 0;

    /** Sends a texture already published once more, only to the video streams (the shared picture has it);
        false when no stream took it. */
    virtual bool resendToStreams (juce::uint32 texture, int width, int height) = 0;
};
