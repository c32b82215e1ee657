#include "tests/support/touchengine/TouchEngineStandIn.h"

TouchEngineStandIn& TouchEngineStandIn::get()
{
    static TouchEngineStandIn standIn;
    return standIn;
}

void TouchEngineStandIn::select (bool useStandIn)
{
    selected.store (useStandIn);
}

bool TouchEngineStandIn::isSelected() const
{
    return selected.load();
}

void TouchEngineStandIn::setScript (TouchEngineScript newScript)
{
    const std::lock_guard<std::mutex> hold (scriptLock);
    script = std::move (newScript);
}

TouchEngineScript TouchEngineStandIn::getScript() const
{
    const std::lock_guard<std::mutex> hold (scriptLock);
    return script;
}

void TouchEngineStandIn::reset()
{
    setScript ({});
    const std::lock_guard<std::mutex> hold (journalLock);
    journal = {};
    recording = true;
}

void TouchEngineStandIn::stopRecording()
{
    const std::lock_guard<std::mutex> hold (journalLock);
    recording = false;
    journal = {};
}

TouchEngineJournal TouchEngineStandIn::getJournal() const
{
    TouchEngineJournal copy;
    {
        const std::lock_guard<std::mutex> hold (journalLock);
        copy = journal;
    }
    const std::lock_guard<std::mutex> hold (objectsLock);
    copy.liveObjects = (int) liveObjects.size();
    return copy;
}

void TouchEngineStandIn::recordCall (const char* call)
{
    write ([call] (TouchEngineJournal& j) { j.calls.emplace_back (call); });
}

void TouchEngineStandIn::recordMisuse (std::string what)
{
    write ([&what] (TouchEngineJournal& j) { j.misuse.push_back (std::move (what)); });
}

void TouchEngineStandIn::addObject (const TEObject* object)
{
    const std::lock_guard<std::mutex> hold (objectsLock);
    liveObjects.insert (object);
}

void TouchEngineStandIn::removeObject (const TEObject* object)
{
    const std::lock_guard<std::mutex> hold (objectsLock);
    liveObjects.erase (object);
}

bool TouchEngineStandIn::isLive (const TEObject* object) const
{
    const std::lock_guard<std::mutex> hold (objectsLock);
    return liveObjects.count (object) > 0;
}
