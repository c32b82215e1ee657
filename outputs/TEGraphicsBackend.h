#pragma once

#include "platform/touchengine/TouchEngine.h"

/** The graphics device and engine graphics context an engine instance renders with. */
class TEGraphicsBackend
{
public:
    virtual ~TEGraphicsBackend() = default;

    /** Makes the device and context if they do not exist yet and associates the context with the
        instance; false when any step fails. */
    virtual bool attach (TEInstance* instance) = 0;
};
