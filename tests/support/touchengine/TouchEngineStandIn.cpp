#include "tests/support/touchengine/TouchEngineStandIn.h"
#include "platform/touchengine/TouchEngineHandles.h"
#include "platform/touchengine/TouchEngineUnavailableInstance.h"
#include "tests/support/touchengine/TouchEngineInstance.h"

TouchEngineStandIn& TouchEngineStandIn::get()
{
    static TouchEngineStandIn standIn;
    return standIn;
}

TouchEngineStandIn::TouchEngineStandIn()
{
    TouchEngineHooks::install (this);
}

TouchEngineStandIn::~TouchEngineStandIn()
{
    // Handles released later in the process's exit find the layer on its own again.
    TouchEngineHooks::install (nullptr);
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
    copy.liveObjects = TouchEngineHandles::get().count();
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

TEResult TouchEngineStandIn::createInstance (TEInstanceEventCallback eventCallback, TEInstanceLinkCallback linkCallback,
                                             void* info, TEInstance** instance)
{
    if (! isSelected())
    {
        *instance = new TouchEngineUnavailableInstance (eventCallback, info);
        return TEResultSuccess;
    }

    auto followed = getScript();
    if (followed.createResult != TEResultSuccess)
        return followed.createResult;

    *instance = new TouchEngineInstance (eventCallback, linkCallback, info, std::move (followed));
    return TEResultSuccess;
}

TEResult TouchEngineStandIn::contextResult()
{
    return getScript().contextResult;
}

D3DResult TouchEngineStandIn::deviceResult()
{
    return getScript().deviceResult;
}
