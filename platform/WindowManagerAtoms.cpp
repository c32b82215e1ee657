#include "platform/WindowManagerAtoms.h"

#include <X11/Xlib.h>

#include <iterator>

namespace
{
// The names the framework asks for without creating them, and then uses unchecked.
const char* const atomNames[] = { "WM_PROTOCOLS",        "WM_TAKE_FOCUS",  "WM_DELETE_WINDOW",
                                  "_NET_WM_PING",        "WM_CHANGE_STATE", "WM_STATE",
                                  "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",   "_NET_WM_STATE_HIDDEN" };
} // namespace

WindowManagerAtoms::WindowManagerAtoms() : display (XOpenDisplay (nullptr))
{
    if (display == nullptr)
        return;

    constexpr int count = (int) std::size (atomNames);
    Atom atoms[count] {};
    XInternAtoms (display, const_cast<char**> (atomNames), count, False, atoms);
}

WindowManagerAtoms::~WindowManagerAtoms()
{
    if (display != nullptr)
        XCloseDisplay (display);
}
