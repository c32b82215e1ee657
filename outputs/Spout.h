#pragma once

#include <juce_opengl/juce_opengl.h>

#include <memory>

/** Texture sharing between processes, with the calls the compositor makes. Frames go into POSIX shared
    memory named after the sender (see SharedFrame.h). SendTexture reads the texture back through a
    pixel-buffer object and publishes it one frame later, so the render thread never waits for its own
    frame's read-back. All calls on the OpenGL thread whose context is current. */
class Spout final
{
public:
    Spout();
    ~Spout();

    void SetSenderName (const char* name);

    /** The name receivers see: the sender name, or with " 2", " 3" ... appended while another running
        process publishes under it. Empty until the first frame was published. */
    juce::String getPublishedName() const;

    /** Publishes the texture; invert stores it upside down relative to OpenGL's bottom-up rows, so that
        receivers see the picture the right way up. Creates or resizes the shared picture as needed.
        hostFramebuffer is bound again afterwards. */
    bool SendTexture (juce::uint32 texture, juce::uint32 target, unsigned int width, unsigned int height, bool invert,
                      juce::uint32 hostFramebuffer);

    /** Removes the sender: receivers no longer see it. */
    void ReleaseSender();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
