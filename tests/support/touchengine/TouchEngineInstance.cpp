#include "tests/support/touchengine/TouchEngineInstance.h"
#include "tests/support/touchengine/TouchEngineStandIn.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace
{
using Clock = std::chrono::steady_clock;
const char* const toxExtension = ".tox";

TouchEngineStandIn& standIn()
{
    return TouchEngineStandIn::get();
}

/** Missing: not found. Not a regular .tox file, or not readable: unreadable. */
TEResult checkToxFile (const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path file (path);
    if (! fs::exists (file, error))
        return TEResultFileNotFound;

    auto extension = file.extension().string();
    std::transform (extension.begin(), extension.end(), extension.begin(),
                    [] (unsigned char c) { return (char) std::tolower (c); });
    if (! fs::is_regular_file (file, error) || extension != toxExtension)
        return TEResultFileUnreadable;

    std::ifstream stream (file, std::ios::binary);
    return stream.is_open() ? TEResultSuccess : TEResultFileUnreadable;
}
} // namespace

struct TouchEngineInstance::Shared
{
    struct Event
    {
        TEEvent event = TEEventNotice;
        TEResult result = TEResultSuccess;
        int64_t timeValue = 0;
        int32_t timeScale = 0;
        Clock::time_point due;
        bool signalWhenDelivered = false;
    };

    enum class Stage
    {
        idle,
        loading,
        loaded
    };

    Shared (TEInstanceEventCallback eventCallbackToUse, TEInstanceLinkCallback linkCallbackToUse, void* infoToUse,
            TouchEngineScript scriptToUse, TEInstance* instance)
        : eventCallback (eventCallbackToUse), linkCallback (linkCallbackToUse), info (infoToUse),
          script (std::move (scriptToUse)), handle (instance)
    {
    }

    /** Queues the event behind every event due no later than it. Under lock. */
    void post (Event event)
    {
        const auto place = std::upper_bound (events.begin(), events.end(), event.due,
                                             [] (Clock::time_point due, const Event& e) { return due < e.due; });
        events.insert (place, event);
        wake.notify_all();
    }

    void dropPending (TEEvent kind)
    {
        events.erase (
            std::remove_if (events.begin(), events.end(), [kind] (const Event& e) { return e.event == kind; }),
            events.end());
    }

    const TouchEngineScript::LinkGroup* findGroup (const std::string& identifier) const
    {
        for (const auto& group : script.inputs)
            if (group.identifier == identifier)
                return &group;
        return nullptr;
    }

    const TouchEngineScript::Link* findLink (const std::string& identifier) const
    {
        for (const auto& group : script.inputs)
            for (const auto& link : group.children)
                if (link.identifier == identifier)
                    return &link;
        return nullptr;
    }

    /** Checks that values may be set on the link: loaded, an input of that type. Under lock. */
    TEResult checkInput (const char* call, const std::string& identifier, TELinkType type) const
    {
        TEResult refusal = TEResultSuccess;
        const auto* link = findLink (identifier);
        if (stage != Stage::loaded)
            refusal = TEResultNotLoaded;
        else if (link == nullptr)
            refusal = TEResultUnknownLink;
        else if (link->type != type)
            refusal = TEResultWrongLinkType;

        if (refusal != TEResultSuccess)
            standIn().recordMisuse (std::string (call) + ": no such input to set: " + identifier);
        return refusal;
    }

    const TEInstanceEventCallback eventCallback;
    const TEInstanceLinkCallback linkCallback;
    void* const info;
    const TouchEngineScript script;
    TEInstance* const handle;

    std::mutex lock;
    std::condition_variable wake;
    std::deque<Event> events; // ordered by due time
    bool stopping = false;
    uint64_t signalsDelivered = 0, signalsPosted = 0;
    Clock::time_point nextNotice;

    bool configured = false;
    Stage stage = Stage::idle;
    bool running = false;
    bool frameInFlight = false;
    TEGraphicsContext* graphicsContext = nullptr; // one reference held
};

TouchEngineInstance::TouchEngineInstance (TEInstanceEventCallback eventCallback, TEInstanceLinkCallback linkCallback,
                                          void* info, TouchEngineScript script)
    : shared (std::make_shared<Shared> (eventCallback, linkCallback, info, std::move (script), this))
{
    eventThread = std::thread (deliverEvents, shared);
}

TouchEngineInstance::~TouchEngineInstance()
{
    {
        const std::lock_guard<std::mutex> hold (shared->lock);
        shared->stopping = true;
        shared->events.clear();
        shared->wake.notify_all();
    }

    // Released from inside one of its own callbacks: the thread finishes that callback and ends on its own.
    if (std::this_thread::get_id() == eventThread.get_id())
        eventThread.detach();
    else
        eventThread.join();

    TERelease_ (&shared->graphicsContext);
}

void TouchEngineInstance::deliverEvents (std::shared_ptr<Shared> s)
{
    std::unique_lock<std::mutex> hold (s->lock);
    while (! s->stopping)
    {
        const auto now = Clock::now();
        const bool noticesOn = s->script.noticeIntervalMs > 0 && s->stage == Shared::Stage::loaded;

        if (noticesOn && s->nextNotice <= now)
        {
            s->nextNotice = now + std::chrono::milliseconds (s->script.noticeIntervalMs);
            s->post ({ TEEventNotice, TEResultHasErrors, 0, 0, now });
        }

        if (s->events.empty() || s->events.front().due > now)
        {
            auto until = s->events.empty() ? Clock::time_point::max() : s->events.front().due;
            if (noticesOn)
                until = std::min (until, s->nextNotice);
            if (until == Clock::time_point::max())
                s->wake.wait (hold);
            else
                s->wake.wait_until (hold, until);
            continue;
        }

        const auto event = s->events.front();
        s->events.pop_front();

        if (event.event == TEEventLoadFinished)
        {
            s->stage = Shared::Stage::loaded;
            s->nextNotice = now + std::chrono::milliseconds (s->script.noticeIntervalMs);
        }
        else if (event.event == TEEventFrameFinished)
        {
            // Cleared before the callback: the owner may start the next frame as soon as it hears of this one.
            s->frameInFlight = false;
        }

        hold.unlock();

        if (event.event == TEEventLoadFinished && s->linkCallback != nullptr)
            for (const auto& group : s->script.inputs)
                for (const auto& link : group.children)
                    s->linkCallback (s->handle, TELinkEventAdded, link.identifier.c_str(), s->info);

        s->eventCallback (s->handle, event.event, event.result, event.timeValue, event.timeScale, event.timeValue + 1,
                          event.timeScale, s->info);

        hold.lock();
        if (event.signalWhenDelivered)
        {
            ++s->signalsDelivered;
            s->wake.notify_all();
        }
    }
}

TEResult TouchEngineInstance::configure (const char* path, TETimeMode mode)
{
    const std::string file = path != nullptr ? path : "";
    standIn().write ([&file] (TouchEngineJournal& j) { j.configuredFiles.push_back (file); });

    const std::lock_guard<std::mutex> hold (shared->lock);
    if (shared->script.configureResult != TEResultSuccess)
        return shared->script.configureResult;
    if (path == nullptr || (mode != TETimeModeExternal && mode != TETimeModeInternal))
        return TEResultBadArgument;
    if (shared->stage != Shared::Stage::idle)
        return TEResultFailed;

    const auto fileResult = checkToxFile (file);
    shared->configured = fileResult == TEResultSuccess;
    return fileResult;
}

TEResult TouchEngineInstance::setFrameRate (int32_t numerator, int32_t denominator)
{
    return numerator > 0 && denominator > 0 ? TEResultSuccess : TEResultBadArgument;
}

TEResult TouchEngineInstance::load()
{
    const std::lock_guard<std::mutex> hold (shared->lock);
    if (! shared->configured)
        return TEResultNotConfigured;
    if (shared->script.loadResult != TEResultSuccess)
        return shared->script.loadResult;
    if (shared->stage != Shared::Stage::idle)
        return TEResultFailed;

    shared->stage = Shared::Stage::loading;
    const auto result = shared->script.errors.empty() ? TEResultSuccess : TEResultHasErrors;
    shared->post (
        { TEEventLoadFinished, result, 0, 0, Clock::now() + std::chrono::milliseconds (shared->script.loadDelayMs) });
    return TEResultSuccess;
}

TEResult TouchEngineInstance::unload()
{
    const std::lock_guard<std::mutex> hold (shared->lock);
    if (shared->stage == Shared::Stage::idle)
        return TEResultNotLoaded;

    shared->stage = Shared::Stage::idle;
    shared->running = false;
    shared->frameInFlight = false;
    shared->dropPending (TEEventLoadFinished);
    shared->dropPending (TEEventFrameFinished);
    shared->post ({ TEEventUnloaded, TEResultSuccess, 0, 0, Clock::now() });
    return TEResultSuccess;
}

TEResult TouchEngineInstance::resume()
{
    const std::lock_guard<std::mutex> hold (shared->lock);
    if (shared->stage != Shared::Stage::loaded)
        return TEResultNotLoaded;
    if (shared->graphicsContext == nullptr)
        return TEResultNoGraphicsContext;
    shared->running = true;
    return TEResultSuccess;
}

TEResult TouchEngineInstance::suspend()
{
    std::unique_lock<std::mutex> hold (shared->lock);

    if (shared->script.noticeOnSuspend && std::this_thread::get_id() != eventThread.get_id())
    {
        const auto target = ++shared->signalsPosted;
        Shared::Event notice { TEEventNotice, TEResultHasErrors, 0, 0, Clock::now() };
        notice.signalWhenDelivered = true;
        shared->post (notice);
        shared->wake.wait (hold, [this, target] { return shared->signalsDelivered >= target || shared->stopping; });
    }

    shared->running = false;
    return shared->stage == Shared::Stage::loaded ? TEResultSuccess : TEResultNotLoaded;
}

TEResult TouchEngineInstance::associate (TEGraphicsContext& context)
{
    const std::lock_guard<std::mutex> hold (shared->lock);
    if (shared->script.associateResult != TEResultSuccess)
        return shared->script.associateResult;

    TERetainObject (&context);
    TERelease_ (&shared->graphicsContext);
    shared->graphicsContext = &context;
    return TEResultSuccess;
}

TEResult TouchEngineInstance::getLinkGroups (TEScope scope, TEStringArray** groups)
{
    const std::lock_guard<std::mutex> hold (shared->lock);
    if (shared->stage != Shared::Stage::loaded)
        return TEResultNotLoaded;

    std::vector<std::string> identifiers;
    if (scope == TEScopeInput)
        for (const auto& group : shared->script.inputs)
            identifiers.push_back (group.identifier);
    *groups = new TEStringArray (std::move (identifiers));
    return TEResultSuccess;
}

TEResult TouchEngineInstance::getChildren (const std::string& identifier, TEStringArray** children)
{
    const std::lock_guard<std::mutex> hold (shared->lock);
    if (shared->stage != Shared::Stage::loaded)
        return TEResultNotLoaded;

    const auto* group = shared->findGroup (identifier);
    if (group == nullptr)
        return TEResultUnknownLink;
    if (group->childrenFail)
        return TEResultFailed;

    std::vector<std::string> identifiers;
    for (const auto& link : group->children)
        identifiers.push_back (link.identifier);
    *children = new TEStringArray (std::move (identifiers));
    return TEResultSuccess;
}

TEResult TouchEngineInstance::getInfo (const std::string& identifier, TELinkInfo** info)
{
    const std::lock_guard<std::mutex> hold (shared->lock);
    if (shared->stage != Shared::Stage::loaded)
        return TEResultNotLoaded;

    if (shared->findGroup (identifier) != nullptr)
    {
        *info = new TELinkInfo (identifier, TEScopeInput, TELinkTypeGroup, TELinkDomainNone);
        return TEResultSuccess;
    }

    const auto* link = shared->findLink (identifier);
    if (link == nullptr)
        return TEResultUnknownLink;
    if (link->infoFails)
        return TEResultFailed;

    *info = new TELinkInfo (identifier, TEScopeInput, link->type, link->domain);
    return TEResultSuccess;
}

TEResult TouchEngineInstance::getErrors (TEErrorArray** errors)
{
    // The script is fixed for the instance's life, so no lock is needed to read it.
    if (shared->script.errors.empty())
        return TEResultSuccess;

    std::vector<TEErrorArray::Entry> entries;
    for (const auto& error : shared->script.errors)
        entries.push_back ({ error.severity, error.description.has_value(), error.location.has_value(),
                             error.description.value_or (""), error.location.value_or ("") });
    *errors = new TEErrorArray (std::move (entries));
    return TEResultSuccess;
}

TEResult TouchEngineInstance::setTableValue (const std::string& link, const TETable& table)
{
    const std::lock_guard<std::mutex> hold (shared->lock);
    if (const auto refusal = shared->checkInput ("TEInstanceLinkSetTableValue", link, TELinkTypeTable))
        return refusal;

    TouchEngineJournal::TableValue rows ((size_t) table.rows);
    for (int32_t row = 0; row < table.rows; ++row)
        rows[(size_t) row].assign (table.cells.begin() + row * table.columns,
                                   table.cells.begin() + (row + 1) * table.columns);

    standIn().write (
        [&] (TouchEngineJournal& j)
        {
            j.tables[link] = std::move (rows);
            ++j.tableSends[link];
        });
    return TEResultSuccess;
}

TEResult TouchEngineInstance::setFloatBufferValue (const std::string& link, const TEFloatBuffer& buffer)
{
    const std::lock_guard<std::mutex> hold (shared->lock);
    if (const auto refusal = shared->checkInput ("TEInstanceLinkSetFloatBufferValue", link, TELinkTypeFloatBuffer))
        return refusal;

    standIn().write (
        [&] (TouchEngineJournal& j)
        {
            j.floatBuffers[link] = { buffer.rate, buffer.capacity, buffer.channelNames, buffer.channels };
            ++j.floatBufferSends[link];
        });
    return TEResultSuccess;
}

TEResult TouchEngineInstance::startFrame (int64_t timeValue, int32_t timeScale, bool discontinuity)
{
    const std::lock_guard<std::mutex> hold (shared->lock);
    if (shared->script.startFrameResult != TEResultSuccess)
        return shared->script.startFrameResult;
    if (timeScale <= 0)
        return TEResultBadArgument;

    if (shared->stage != Shared::Stage::loaded || ! shared->running)
    {
        standIn().recordMisuse ("TEInstanceStartFrameAtTime: the instance is not running");
        return TEResultNotRunning;
    }
    if (shared->frameInFlight)
    {
        standIn().recordMisuse ("TEInstanceStartFrameAtTime: a frame is already in flight");
        return TEResultFrameBusy;
    }

    shared->frameInFlight = true;
    standIn().write ([&] (TouchEngineJournal& j) { j.frames.push_back ({ timeValue, timeScale, discontinuity }); });
    shared->post ({ TEEventFrameFinished, shared->script.frameResult, timeValue, timeScale,
                    Clock::now() + std::chrono::milliseconds (shared->script.frameDelayMs) });
    return TEResultSuccess;
}
