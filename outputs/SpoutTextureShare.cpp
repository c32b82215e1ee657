#include "outputs/SpoutTextureShare.h"

SpoutTextureShare::SpoutTextureShare (const juce::String& senderName)
{
    spout.SetSenderName (senderName.toRawUTF8());
}

SpoutTextureShare::~SpoutTextureShare()
{
    spout.ReleaseSender();
}

bool SpoutTextureShare::sendTexture (juce::uint32 texture, int width, int height)
{
    // Inverted, so that receivers see deck 1 in the top strip; the default framebuffer is bound after.
    return spout.SendTexture (texture, juce::gl::GL_TEXTURE_2D, (unsigned int) width, (unsigned int) height, true, 0);
}
