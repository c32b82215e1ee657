// The framework's X11 declarations (its display connection and lock) are opt-in.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "platform/WindowSizeHints.h"

void publishWindowSizeLimits (juce::ResizableWindow& window)
{
    auto* peer = window.getPeer();
    auto* constrainer = window.getConstrainer();
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (peer == nullptr || constrainer == nullptr || display == nullptr || ! window.isResizable())
        return;

    // The hints count physical pixels.
    const auto scale = (double) window.getDesktopScaleFactor() * peer->getPlatformScaleFactor();
    const auto physical = [scale] (int size) { return juce::jmax (1, juce::roundToInt (scale * size)); };
    const auto handle = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();

    // The same connection as the framework's, under its lock, so this lands after its own hints.
    juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* hints = XAllocSizeHints();
    if (hints == nullptr)
        return;

    long supplied = 0;
    if (XGetWMNormalHints (display, handle, hints, &supplied) == 0)
        hints->flags = 0;

    hints->flags |= PMinSize | PMaxSize;
    hints->min_width = physical (constrainer->getMinimumWidth());
    hints->min_height = physical (constrainer->getMinimumHeight());
    hints->max_width = physical (constrainer->getMaximumWidth());
    hints->max_height = physical (constrainer->getMaximumHeight());
    XSetWMNormalHints (display, handle, hints);
    XFree (hints);
    XFlush (display);
}
