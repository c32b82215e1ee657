/*
 * Shows a component on the desktop for OpenGL tests and reads back what a context drew. The
 * constructor adds the component and the destructor removes it, so the component must outlive the
 * window; pumpUntil runs the message loop so the context can attach, and drawAndRead renders and
 * reads one frame on the context's thread.
 */
#include "tests/support/GlWindow.h"

using namespace juce::gl;

GlWindow::GlWindow (juce::Component& content, int width, int height) : component (content)
{
    content.setBounds (40, 40, width, height);
    // Style flags 0 ask for a bare window with no title bar or border.
    content.addToDesktop (0);
    content.setVisible (true);
}

GlWindow::~GlWindow()
{
    component.removeFromDesktop();
}

bool GlWindow::pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    // The loop runs in 10 ms slices, so the condition is checked often, and it is checked once
    // more after the time runs out.
    while (! condition() && juce::Time::getMillisecondCounter() < until)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return condition();
}

juce::Image GlWindow::drawAndRead (juce::OpenGLContext& context, int width, int height, const std::function<void()>& draw)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    // Passing true blocks until the lambda has run, which keeps the captured locals alive while it
    // uses them.
    context.executeOnGLThread (
        [&] (juce::OpenGLContext&)
        {
            draw();
            // glFinish waits until the drawing is done before the pixels are read.
            glFinish();
            std::vector<juce::uint8> pixels ((size_t) (width * height * 4));
            // An alignment of 1 packs the rows tightly, so each row is exactly width * 4 bytes.
            glPixelStorei (GL_PACK_ALIGNMENT, 1);
            glReadPixels (0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
            // OpenGL rows run bottom to top.
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                {
                    // With height 4, image row 0 reads OpenGL row 3; alpha is set to opaque.
                    const auto* p = pixels.data() + ((size_t) (height - 1 - y) * (size_t) width + (size_t) x) * 4;
                    image.setPixelAt (x, y, juce::Colour (p[0], p[1], p[2], (juce::uint8) 255));
                }
        },
        true);
    return image;
}
