#pragma once

#include <juce_opengl/juce_opengl.h>

#include <functional>

/** Puts a component with an OpenGL context on the test's display as a window of its own, and reads back frames. */
class GlWindow final
{
public:
    GlWindow (juce::Component& content, int width, int height);
    ~GlWindow();

    /** Runs the message loop until the condition holds or the time runs out. */
    static bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

    /** Runs draw on the context's thread with the context active, then reads the frame it drew
        (before it is shown) into an image of the given size. */
    static juce::Image drawAndRead (juce::OpenGLContext& context, int width, int height, const std::function<void()>& draw);

private:
    juce::Component& component;
};
