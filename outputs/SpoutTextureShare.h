#pragma once

#include "outputs/TextureShare.h"
#include "outputs/PipeWireVideo.h"
#include "outputs/Spout.h"

/** Publishes through a texture-sharing sender of the given name; the sender goes with the object.
    The same frames also go out as a PipeWire video stream described by that name, which appears and
    disappears with the sender; it sets streamWantsFrame (see PipeWireVideo) when it wants the current
    picture again. */
class SpoutTextureShare final : public TextureShare
{
public:
    explicit SpoutTextureShare (const juce::String& senderName, std::atomic<bool>* streamWantsFrame = nullptr);
    ~SpoutTextureShare() override;

    bool hasOwnTarget() override { return false; }
    bool beginFrame (int, int) override { return false; }
    void endFrame() override {}
    bool sendTexture (juce::uint32 texture, int width, int height) override;
    bool resendToStreams (juce::uint32 texture, int width, int height) override;

private:
    Spout spout;
    PipeWireVideo pipeWire;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpoutTextureShare)
};
