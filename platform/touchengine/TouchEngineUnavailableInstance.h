#pragma once

#include "platform/touchengine/TouchEngine.h"

#include <atomic>
#include <memory>
#include <thread>

/** An instance of the engine as this system has it: none, since TouchEngine runs only on Windows. It
    takes a configuration and a load as the engine does, then reports on a thread of its own, as a notice
    with errors to fetch, its one error: that TouchEngine is not available on this system. It never
    finishes loading, so its owner never gets a graphics context, inputs or frames to run, and nothing
    claims that the component runs.

    Releasing it waits for the notice's callback if that is in progress; a notice not yet delivered is
    dropped, and it may be released from inside that callback. */
class TouchEngineUnavailableInstance final : public TEInstance
{
public:
    /** The error's description. */
    static constexpr const char* notAvailable = "TouchEngine is not available on this system";

    TouchEngineUnavailableInstance (TEInstanceEventCallback eventCallback, void* info);
    ~TouchEngineUnavailableInstance() override;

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
    /** The one error, once a load was asked for; none before. */
    TEResult getErrors (TEErrorArray** errors) override;

    TEResult setTableValue (const std::string& link, const TETable& table) override;
    TEResult setFloatBufferValue (const std::string& link, const TEFloatBuffer& buffer) override;
    TEResult startFrame (int64_t timeValue, int32_t timeScale, bool discontinuity) override;

private:
    TEInstanceEventCallback eventCallback;
    void* info;
    std::atomic<bool> configured { false }, loadAsked { false };
    // Shared with the notice thread, which may outlive the instance when it is released from its callback.
    std::shared_ptr<std::atomic<bool>> released = std::make_shared<std::atomic<bool>> (false);
    std::thread noticeThread;
};
