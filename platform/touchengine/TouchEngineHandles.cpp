#include "platform/touchengine/TouchEngineHandles.h"

TouchEngineHandles& TouchEngineHandles::get()
{
    static TouchEngineHandles handles;
    return handles;
}

void TouchEngineHandles::add (const TEObject* object)
{
    const std::lock_guard<std::mutex> hold (lock);
    live.insert (object);
}

void TouchEngineHandles::remove (const TEObject* object)
{
    const std::lock_guard<std::mutex> hold (lock);
    live.erase (object);
}

bool TouchEngineHandles::isLive (const TEObject* object) const
{
    const std::lock_guard<std::mutex> hold (lock);
    return live.count (object) > 0;
}

int TouchEngineHandles::count() const
{
    const std::lock_guard<std::mutex> hold (lock);
    return (int) live.size();
}
