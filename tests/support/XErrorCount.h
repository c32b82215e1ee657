#pragma once

/** Counts the X errors any thread of this process receives while it exists (an X error handler of
    its own, with the one before put back when it goes). One at a time. */
class XErrorCount final
{
public:
    XErrorCount();
    ~XErrorCount();

    XErrorCount (const XErrorCount&) = delete;
    XErrorCount& operator= (const XErrorCount&) = delete;

    int count() const;
    /** The first error's code and request, or empty. */
    const char* first() const;

private:
    void* previous = nullptr;
};
