#include "platform/touchengine/TouchEngineUnavailableInstance.h"

TouchEngineUnavailableInstance::TouchEngineUnavailableInstance (TEInstanceEventCallback eventCallbackToUse,
                                                                void* infoToUse)
    : eventCallback (eventCallbackToUse), info (infoToUse)
{
}

TouchEngineUnavailableInstance::~TouchEngineUnavailableInstance()
{
    released->store (true);
    if (! noticeThread.joinable())
        return;

    // Released from inside the notice's own callback: the thread touches nothing of ours afterwards.
    if (noticeThread.get_id() == std::this_thread::get_id())
        noticeThread.detach();
    else
        noticeThread.join();
}

TEResult TouchEngineUnavailableInstance::configure (const char* path, TETimeMode mode)
{
    if (path == nullptr || (mode != TETimeModeExternal && mode != TETimeModeInternal))
        return TEResultBadArgument;
    configured.store (true);
    return TEResultSuccess;
}

TEResult TouchEngineUnavailableInstance::setFrameRate (int32_t numerator, int32_t denominator)
{
    return numerator > 0 && denominator > 0 ? TEResultSuccess : TEResultBadArgument;
}

TEResult TouchEngineUnavailableInstance::load()
{
    if (! configured.load())
        return TEResultNotConfigured;
    if (loadAsked.exchange (true))
        return TEResultFailed;

    noticeThread = std::thread (
        [callback = eventCallback, instance = this, owner = info, dropped = released]
        {
            if (! dropped->load())
                callback (instance, TEEventNotice, TEResultHasErrors, 0, 0, 0, 0, owner);
        });
    return TEResultSuccess;
}

TEResult TouchEngineUnavailableInstance::unload()
{
    return TEResultNotLoaded;
}

TEResult TouchEngineUnavailableInstance::resume()
{
    return TEResultNotLoaded;
}

TEResult TouchEngineUnavailableInstance::suspend()
{
    return TEResultNotLoaded;
}

TEResult TouchEngineUnavailableInstance::associate (TEGraphicsContext&)
{
    return TEResultNotLoaded;
}

TEResult TouchEngineUnavailableInstance::getLinkGroups (TEScope, TEStringArray**)
{
    return TEResultNotLoaded;
}

TEResult TouchEngineUnavailableInstance::getChildren (const std::string&, TEStringArray**)
{
    return TEResultNotLoaded;
}

TEResult TouchEngineUnavailableInstance::getInfo (const std::string&, TELinkInfo**)
{
    return TEResultNotLoaded;
}

TEResult TouchEngineUnavailableInstance::getErrors (TEErrorArray** errors)
{
    if (! loadAsked.load())
        return TEResultSuccess;

    TEErrorArray::Entry error;
    error.severity = TESeverityError;
    error.hasDescription = true;
    error.description = notAvailable;
    *errors = new TEErrorArray ({ error });
    return TEResultSuccess;
}

TEResult TouchEngineUnavailableInstance::setTableValue (const std::string&, const TETable&)
{
    return TEResultNotLoaded;
}

TEResult TouchEngineUnavailableInstance::setFloatBufferValue (const std::string&, const TEFloatBuffer&)
{
    return TEResultNotLoaded;
}

TEResult TouchEngineUnavailableInstance::startFrame (int64_t, int32_t, bool)
{
    return TEResultNotRunning;
}
