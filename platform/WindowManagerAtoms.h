#pragma once

struct _XDisplay;

/** Makes sure the window-manager atoms the framework looks up only if they exist are there, so that a
    display without a window manager (a kiosk X server, Xvfb) gets no requests naming the atom None.
    Each such request answers with an X error, and libX11 can deadlock when one render thread reads an
    error while the message thread waits for a reply under the display lock.

    Create it before the framework opens its own display connection and keep it until the program
    ends: it holds a connection of its own, so that an X server that resets when its last client
    leaves cannot drop the atoms in between. Without a display it does nothing. */
class WindowManagerAtoms final
{
public:
    WindowManagerAtoms();
    ~WindowManagerAtoms();

    WindowManagerAtoms (const WindowManagerAtoms&) = delete;
    WindowManagerAtoms& operator= (const WindowManagerAtoms&) = delete;

private:
    _XDisplay* display = nullptr;
};
