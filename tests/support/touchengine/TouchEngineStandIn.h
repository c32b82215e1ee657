#pragma once

#include "tests/support/touchengine/TouchEngineJournal.h"
#include "tests/support/touchengine/TouchEngineScript.h"

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_set>

struct TEObject;

/** The stand-in engine's process-wide side: whether new instances come from it, the script they follow,
    the journal of what they were asked, and the set of live handles, against which every call checks the
    handles it is given (those of every kind of instance). Thread-safe. */
class TouchEngineStandIn final
{
public:
    static TouchEngineStandIn& get();

    /** Whether new instances are the stand-in's (for tests) or the engine this system has, which on
        Linux is none: such instances only report that TouchEngine is not available. The program never
        selects the stand-in; a test that feeds a component does, before it makes instances. */
    void select (bool useStandIn);
    bool isSelected() const;

    void setScript (TouchEngineScript newScript);
    TouchEngineScript getScript() const;

    /** The default script and an empty journal that records from now on; live handles are kept. The
        journal grows with every call and frame, so nothing is recorded until a test asks for it: the
        program itself never does. */
    void reset();

    /** Stops recording and empties the journal. */
    void stopRecording();

    TouchEngineJournal getJournal() const;

    /** Records one entry under the journal's lock, while recording. */
    template <typename Change>
    void write (Change&& change)
    {
        if (! recording.load (std::memory_order_relaxed))
            return;
        const std::lock_guard<std::mutex> hold (journalLock);
        change (journal);
    }

    void recordCall (const char* call);
    void recordMisuse (std::string what);

    void addObject (const TEObject* object);
    void removeObject (const TEObject* object);
    bool isLive (const TEObject* object) const;

private:
    TouchEngineStandIn() = default;

    mutable std::mutex scriptLock, journalLock, objectsLock;
    TouchEngineScript script;
    TouchEngineJournal journal;
    std::atomic<bool> recording { false };
    std::atomic<bool> selected { false };
    std::unordered_set<const TEObject*> liveObjects;
};
