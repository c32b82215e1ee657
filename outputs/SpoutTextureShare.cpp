#include "outputs/SpoutTextureShare.h"

SpoutTextureShare::SpoutTextureShare (const juce::String& senderName, std::atomic<bool>* streamWantsFrame)
    : pipeWire (senderName, streamWantsFrame)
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
    const bool sent = spout.SendTexture (texture, juce::gl::GL_TEXTURE_2D, (unsigned int) width, (unsigned int) height, true, 0);
    // The PipeWire stream reads the same texture only while a consumer is linked.
    pipeWire.SendTexture (texture, width, height, 0);
    return sent;
}

bool SpoutTextureShare::resendToStreams (juce::uint32 texture, int width, int height)
{
    return pipeWire.SendTexture (texture, width, height, 0);
}
