#include "tests/support/XErrorCount.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>

namespace
{
std::atomic<int> errors { 0 };
char firstError[48] {};

int countError (Display*, XErrorEvent* event)
{
    // Runs on whichever thread read the error; the first one is kept for the failure message.
    if (errors.fetch_add (1) == 0)
        std::snprintf (firstError, sizeof (firstError), "error %d, request %d", (int) event->error_code,
                       (int) event->request_code);
    return 0;
}
} // namespace

XErrorCount::XErrorCount()
{
    errors = 0;
    firstError[0] = 0;
    previous = reinterpret_cast<void*> (XSetErrorHandler (&countError));
}

XErrorCount::~XErrorCount()
{
    XSetErrorHandler (reinterpret_cast<XErrorHandler> (previous));
}

int XErrorCount::count() const
{
    return errors.load();
}

const char* XErrorCount::first() const
{
    return firstError;
}
