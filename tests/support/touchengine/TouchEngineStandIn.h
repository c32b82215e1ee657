#pragma once

#include "platform/touchengine/TouchEngineHooks.h"
#include "tests/support/touchengine/TouchEngineJournal.h"
#include "tests/support/touchengine/TouchEngineScript.h"

#include <atomic>
#include <mutex>
#include <string>

/** The stand-in engine's process-wide side, plugged into the engine layer from its first use to the end
    of the process: whether new instances come from it, the script they follow, and the journal of what
    they were asked. The engine layer itself keeps the live handles (TouchEngineHandles), which the journal
    counts. Thread-safe. */
class TouchEngineStandIn final : public TouchEngineHooks
{
public:
    static TouchEngineStandIn& get();

    ~TouchEngineStandIn() override;

    /** Whether new instances are the stand-in's or the engine this system has, which on Linux is none:
        such instances only report that TouchEngine is not available. A test that feeds a component
        selects the stand-in before it makes instances. */
    void select (bool useStandIn);
    bool isSelected() const;

    void setScript (TouchEngineScript newScript);
    TouchEngineScript getScript() const;

    /** The default script and an empty journal that records from now on. The journal grows with every
        call and frame, so nothing is recorded until a test asks for it. */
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

    void recordCall (const char* call) override;
    void recordMisuse (std::string what) override;

    /** A scripted instance when the stand-in is selected, else one that reports the engine missing. */
    TEResult createInstance (TEInstanceEventCallback eventCallback, TEInstanceLinkCallback linkCallback, void* info,
                             TEInstance** instance) override;
    TEResult contextResult() override;
    D3DResult deviceResult() override;

private:
    TouchEngineStandIn();

    mutable std::mutex scriptLock, journalLock;
    TouchEngineScript script;
    TouchEngineJournal journal;
    std::atomic<bool> recording { false };
    std::atomic<bool> selected { false };
};
