#pragma once

#include "platform/touchengine/TouchEngine.h"
#include "tests/support/touchengine/TouchEngineScript.h"

#include <memory>
#include <string>
#include <thread>

/** One instance of the stand-in engine: the state of its component (file, load stage, running, graphics
    context, frame in flight) and the thread of its own on which its events are delivered, one at a time
    and in the order they fall due.

    Destroying it (the last TERelease_) stops the event thread and waits for the callback in progress, so
    no callback runs once the release has returned; events still queued are dropped. Its calls may come
    from any thread, including from inside its own callbacks. */
class TouchEngineInstance final : public TEInstance
{
public:
    TouchEngineInstance (TEInstanceEventCallback eventCallback, TEInstanceLinkCallback linkCallback, void* info,
                         TouchEngineScript script);
    ~TouchEngineInstance() override;

    TEResult configure (const char* path, TETimeMode mode) override;
    TEResult setFrameRate (int32_t numerator, int32_t denominator) override;
    TEResult load() override;
    TEResult unload() override;
    TEResult resume() override;
    TEResult suspend() override;
    TEResult associate (TEGraphicsContext& context) override;

    TEResult getLinkGroups (TEScope scope, TEStringArray** groups) override;
    TEResult getChildren (const std::string& group, TEStringArray** children) override;
    TEResult getInfo (const std::string& link, TELinkInfo** info) override;
    TEResult getErrors (TEErrorArray** errors) override;

    TEResult setTableValue (const std::string& link, const TETable& table) override;
    TEResult setFloatBufferValue (const std::string& link, const TEFloatBuffer& buffer) override;
    TEResult startFrame (int64_t timeValue, int32_t timeScale, bool discontinuity) override;

private:
    /** Everything the event thread touches; it holds its own reference, so the thread can finish a
        callback safely even when the instance was released from inside that callback. */
    struct Shared;

    static void deliverEvents (std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> shared;
    std::thread eventThread;
};
