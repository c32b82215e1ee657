#pragma once

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <functional>

/** A grey 1920x1080 texture in an OpenGL context of its own, for the benchmarks of publishing it: created
    runs on the render thread once the texture exists, closing before it goes. */
class FullHdTexture final : public juce::Component, public juce::OpenGLRenderer
{
public:
    static constexpr int width = 1920, height = 1080;

    FullHdTexture (std::function<void()> created, std::function<void()> closing);
    ~FullHdTexture() override;

    /** Runs the call with the texture on the render thread and waits until the GPU has finished it. */
    void run (const std::function<void (juce::uint32 texture)>& call);

    std::atomic<bool> ready { false };

private:
    void newOpenGLContextCreated() override;
    void renderOpenGL() override {}
    void openGLContextClosing() override;

    std::function<void()> onCreated, onClosing;
    juce::OpenGLContext context;
    juce::uint32 texture = 0;
};
