#pragma once

#include "platform/touchengine/D3D11Device.h"
#include "platform/touchengine/TouchEngine.h"

#include <atomic>
#include <string>

/** What the engine layer asks of a stand-in plugged into it: tests plug in one that records every call
    and every breach of the engine's contract, makes scripted instances and scripts the graphics results.
    With nothing plugged in, as in the program, nothing is recorded, every instance is a
    TouchEngineUnavailableInstance and the graphics calls succeed.

    Plugged in before instances are made and left in place until the process ends; the layer may call the
    operations from any thread at once, including from inside an instance's callbacks. */
class TouchEngineHooks
{
public:
    virtual ~TouchEngineHooks() = default;

    /** An engine call, by name, as it is made. */
    virtual void recordCall (const char* call) = 0;

    /** A call refused because its caller broke the engine's contract. */
    virtual void recordMisuse (std::string what) = 0;

    /** Makes the instance for TEInstanceCreate, whose arguments are checked already: success with
        instance set, or a failure with it left null. */
    virtual TEResult createInstance (TEInstanceEventCallback eventCallback, TEInstanceLinkCallback linkCallback,
                                     void* info, TEInstance** instance) = 0;

    /** What TED3D11ContextCreate gives for a valid device: anything but success makes no context. */
    virtual TEResult contextResult() = 0;

    /** What D3D11CreateDevice gives for valid arguments: a failure (negative) makes no device. */
    virtual D3DResult deviceResult() = 0;

    /** Plugs the hooks in (null: none). */
    static void install (TouchEngineHooks* hooks) { installed.store (hooks, std::memory_order_release); }

    /** The hooks plugged in, or null. */
    static TouchEngineHooks* get() { return installed.load (std::memory_order_acquire); }

protected:
    TouchEngineHooks() = default;

private:
    static inline std::atomic<TouchEngineHooks*> installed { nullptr };
};
