#include "platform/touchengine/TouchEngine.h"
#include "platform/touchengine/D3D11Device.h"
#include "platform/touchengine/TouchEngineHandles.h"
#include "platform/touchengine/TouchEngineHooks.h"
#include "platform/touchengine/TouchEngineUnavailableInstance.h"

#include <algorithm>

namespace
{
void recordCall (const char* call)
{
    if (auto* hooks = TouchEngineHooks::get())
        hooks->recordCall (call);
}

void recordMisuse (std::string what)
{
    if (auto* hooks = TouchEngineHooks::get())
        hooks->recordMisuse (std::move (what));
}

/** The handle as the kind of object the call needs, or null (recorded as misuse) when it is not a live
    handle of that kind. Only the address is looked at until it is known to be live. */
template <typename Object, typename Given>
Object* checked (const char* call, Given* handle)
{
    if (handle != nullptr && TouchEngineHandles::get().isLive (handle))
    {
        // Cast from the base: a cast from the type the handle was passed as would only restate that type.
        auto* object = const_cast<TEObject*> (static_cast<const TEObject*> (handle));
        if (auto* typed = dynamic_cast<Object*> (object))
            return typed;
    }

    recordMisuse (std::string (call) + ": not a live handle of the right kind");
    return nullptr;
}

bool checkedText (const char* call, const char* text)
{
    if (text != nullptr)
        return true;
    recordMisuse (std::string (call) + ": no text given");
    return false;
}
} // namespace

TEObject::TEObject()
{
    TouchEngineHandles::get().add (this);
}

TEObject::~TEObject()
{
    TouchEngineHandles::get().remove (this);
}

void TERetainObject (TEObject* object)
{
    object->references.fetch_add (1);
}

void TEReleaseObject (TEObject* object)
{
    if (! TouchEngineHandles::get().isLive (object))
    {
        recordMisuse ("TERelease_: not a live handle");
        return;
    }
    if (object->references.fetch_sub (1) == 1)
        delete object;
}

TED3D11Context::TED3D11Context (D3D11Device& deviceToUse) : device (deviceToUse)
{
    device.AddRef();
}

TED3D11Context::~TED3D11Context()
{
    device.Release();
}

TEStringArray::TEStringArray (std::vector<std::string> items) : storage (std::move (items))
{
    for (const auto& item : storage)
        pointers.push_back (item.c_str());
    count = (int32_t) pointers.size();
    strings = pointers.data();
}

TELinkInfo::TELinkInfo (std::string identifierToUse, TEScope scopeToUse, TELinkType typeToUse, TELinkDomain domainToUse)
    : scope (scopeToUse), type (typeToUse), domain (domainToUse), identifierStorage (std::move (identifierToUse))
{
    identifier = identifierStorage.c_str();
}

TEErrorArray::TEErrorArray (std::vector<Entry> entries) : storage (std::move (entries))
{
    for (const auto& entry : storage)
        views.push_back ({ entry.severity, entry.hasDescription ? entry.description.c_str() : nullptr,
                           entry.hasLocation ? entry.location.c_str() : nullptr });
    count = (int32_t) views.size();
    errors = views.data();
}

TEResult TEInstanceCreate (TEInstanceEventCallback eventCallback, TEInstanceLinkCallback linkCallback, void* info,
                           TEInstance** instance)
{
    recordCall ("TEInstanceCreate");
    if (instance == nullptr || eventCallback == nullptr)
        return TEResultBadArgument;

    *instance = nullptr;
    if (auto* hooks = TouchEngineHooks::get())
        return hooks->createInstance (eventCallback, linkCallback, info, instance);

    *instance = new TouchEngineUnavailableInstance (eventCallback, info);
    return TEResultSuccess;
}

TEResult TEInstanceConfigure (TEInstance* instance, const char* path, TETimeMode mode)
{
    recordCall ("TEInstanceConfigure");
    auto* engine = checked<TEInstance> ("TEInstanceConfigure", instance);
    return engine != nullptr ? engine->configure (path, mode) : TEResultBadArgument;
}

TEResult TEInstanceSetFrameRate (TEInstance* instance, int32_t numerator, int32_t denominator)
{
    recordCall ("TEInstanceSetFrameRate");
    auto* engine = checked<TEInstance> ("TEInstanceSetFrameRate", instance);
    return engine != nullptr ? engine->setFrameRate (numerator, denominator) : TEResultBadArgument;
}

TEResult TEInstanceLoad (TEInstance* instance)
{
    recordCall ("TEInstanceLoad");
    auto* engine = checked<TEInstance> ("TEInstanceLoad", instance);
    return engine != nullptr ? engine->load() : TEResultBadArgument;
}

TEResult TEInstanceUnload (TEInstance* instance)
{
    recordCall ("TEInstanceUnload");
    auto* engine = checked<TEInstance> ("TEInstanceUnload", instance);
    return engine != nullptr ? engine->unload() : TEResultBadArgument;
}

TEResult TEInstanceResume (TEInstance* instance)
{
    recordCall ("TEInstanceResume");
    auto* engine = checked<TEInstance> ("TEInstanceResume", instance);
    return engine != nullptr ? engine->resume() : TEResultBadArgument;
}

TEResult TEInstanceSuspend (TEInstance* instance)
{
    recordCall ("TEInstanceSuspend");
    auto* engine = checked<TEInstance> ("TEInstanceSuspend", instance);
    return engine != nullptr ? engine->suspend() : TEResultBadArgument;
}

TEResult TED3D11ContextCreate (D3D11Device* device, TED3D11Context** context)
{
    recordCall ("TED3D11ContextCreate");
    if (context == nullptr)
        return TEResultBadArgument;
    *context = nullptr;
    if (device == nullptr)
        return TEResultBadArgument;

    if (auto* hooks = TouchEngineHooks::get())
        if (const auto scripted = hooks->contextResult(); scripted != TEResultSuccess)
            return scripted;

    *context = new TED3D11Context (*device);
    return TEResultSuccess;
}

TEResult TEInstanceAssociateGraphicsContext (TEInstance* instance, TEGraphicsContext* context)
{
    recordCall ("TEInstanceAssociateGraphicsContext");
    auto* engine = checked<TEInstance> ("TEInstanceAssociateGraphicsContext", instance);
    auto* graphics = checked<TEGraphicsContext> ("TEInstanceAssociateGraphicsContext", context);
    return engine != nullptr && graphics != nullptr ? engine->associate (*graphics) : TEResultBadArgument;
}

TEResult TEInstanceGetLinkGroups (TEInstance* instance, TEScope scope, TEStringArray** groups)
{
    recordCall ("TEInstanceGetLinkGroups");
    if (groups == nullptr)
        return TEResultBadArgument;
    *groups = nullptr;
    auto* engine = checked<TEInstance> ("TEInstanceGetLinkGroups", instance);
    return engine != nullptr ? engine->getLinkGroups (scope, groups) : TEResultBadArgument;
}

TEResult TEInstanceLinkGetChildren (TEInstance* instance, const char* identifier, TEStringArray** children)
{
    recordCall ("TEInstanceLinkGetChildren");
    if (children == nullptr)
        return TEResultBadArgument;
    *children = nullptr;
    auto* engine = checked<TEInstance> ("TEInstanceLinkGetChildren", instance);
    if (engine == nullptr || ! checkedText ("TEInstanceLinkGetChildren", identifier))
        return TEResultBadArgument;
    return engine->getChildren (identifier, children);
}

TEResult TEInstanceLinkGetInfo (TEInstance* instance, const char* identifier, TELinkInfo** info)
{
    recordCall ("TEInstanceLinkGetInfo");
    if (info == nullptr)
        return TEResultBadArgument;
    *info = nullptr;
    auto* engine = checked<TEInstance> ("TEInstanceLinkGetInfo", instance);
    if (engine == nullptr || ! checkedText ("TEInstanceLinkGetInfo", identifier))
        return TEResultBadArgument;
    return engine->getInfo (identifier, info);
}

TEResult TEInstanceGetErrors (TEInstance* instance, TEErrorArray** errors)
{
    recordCall ("TEInstanceGetErrors");
    if (errors == nullptr)
        return TEResultBadArgument;
    *errors = nullptr;
    auto* engine = checked<TEInstance> ("TEInstanceGetErrors", instance);
    return engine != nullptr ? engine->getErrors (errors) : TEResultBadArgument;
}

TETable* TETableCreate()
{
    recordCall ("TETableCreate");
    return new TETable();
}

TEResult TETableResize (TETable* table, int32_t rows, int32_t columns)
{
    recordCall ("TETableResize");
    auto* checkedTable = checked<TETable> ("TETableResize", table);
    if (checkedTable == nullptr || rows < 0 || columns < 0)
        return TEResultBadArgument;

    // Cells keep their place when the table grows or shrinks.
    std::vector<std::string> cells ((size_t) rows * (size_t) columns);
    for (int32_t row = 0; row < std::min (rows, checkedTable->rows); ++row)
        for (int32_t column = 0; column < std::min (columns, checkedTable->columns); ++column)
            cells[(size_t) (row * columns + column)] =
                std::move (checkedTable->cells[(size_t) (row * checkedTable->columns + column)]);

    checkedTable->rows = rows;
    checkedTable->columns = columns;
    checkedTable->cells = std::move (cells);
    return TEResultSuccess;
}

TEResult TETableSetStringValue (TETable* table, int32_t row, int32_t column, const char* utf8)
{
    recordCall ("TETableSetStringValue");
    auto* checkedTable = checked<TETable> ("TETableSetStringValue", table);
    if (checkedTable == nullptr || ! checkedText ("TETableSetStringValue", utf8))
        return TEResultBadArgument;
    if (row < 0 || row >= checkedTable->rows || column < 0 || column >= checkedTable->columns)
    {
        recordMisuse ("TETableSetStringValue: cell outside the table");
        return TEResultBadArgument;
    }
    checkedTable->cells[(size_t) (row * checkedTable->columns + column)] = utf8;
    return TEResultSuccess;
}

TEResult TEInstanceLinkSetTableValue (TEInstance* instance, const char* identifier, const TETable* table)
{
    recordCall ("TEInstanceLinkSetTableValue");
    auto* engine = checked<TEInstance> ("TEInstanceLinkSetTableValue", instance);
    const auto* checkedTable = checked<TETable> ("TEInstanceLinkSetTableValue", table);
    if (engine == nullptr || checkedTable == nullptr || ! checkedText ("TEInstanceLinkSetTableValue", identifier))
        return TEResultBadArgument;
    return engine->setTableValue (identifier, *checkedTable);
}

TEFloatBuffer* TEFloatBufferCreate (double rate, int32_t channelCount, uint32_t capacity, const char* const* names)
{
    recordCall ("TEFloatBufferCreate");
    if (channelCount < 0)
        return nullptr;

    auto* buffer = new TEFloatBuffer();
    buffer->rate = rate;
    buffer->capacity = capacity;
    for (int32_t channel = 0; channel < channelCount; ++channel)
    {
        const char* name = names != nullptr ? names[channel] : nullptr;
        buffer->channelNames.emplace_back (name != nullptr ? name : "");
    }
    buffer->channels.resize ((size_t) channelCount);
    return buffer;
}

TEResult TEFloatBufferSetValues (TEFloatBuffer* buffer, const float* const* channels, uint32_t count)
{
    recordCall ("TEFloatBufferSetValues");
    auto* checkedBuffer = checked<TEFloatBuffer> ("TEFloatBufferSetValues", buffer);
    if (checkedBuffer == nullptr || channels == nullptr)
        return TEResultBadArgument;
    if (count > checkedBuffer->capacity)
    {
        recordMisuse ("TEFloatBufferSetValues: more values than the buffer holds");
        return TEResultBadArgument;
    }

    for (size_t channel = 0; channel < checkedBuffer->channels.size(); ++channel)
        checkedBuffer->channels[channel].assign (channels[channel], channels[channel] + count);
    return TEResultSuccess;
}

TEResult TEInstanceLinkSetFloatBufferValue (TEInstance* instance, const char* identifier, const TEFloatBuffer* buffer)
{
    recordCall ("TEInstanceLinkSetFloatBufferValue");
    auto* engine = checked<TEInstance> ("TEInstanceLinkSetFloatBufferValue", instance);
    const auto* checkedBuffer = checked<TEFloatBuffer> ("TEInstanceLinkSetFloatBufferValue", buffer);
    if (engine == nullptr || checkedBuffer == nullptr ||
        ! checkedText ("TEInstanceLinkSetFloatBufferValue", identifier))
        return TEResultBadArgument;
    return engine->setFloatBufferValue (identifier, *checkedBuffer);
}

TEResult TEInstanceStartFrameAtTime (TEInstance* instance, int64_t timeValue, int32_t timeScale, bool discontinuity)
{
    recordCall ("TEInstanceStartFrameAtTime");
    auto* engine = checked<TEInstance> ("TEInstanceStartFrameAtTime", instance);
    return engine != nullptr ? engine->startFrame (timeValue, timeScale, discontinuity) : TEResultBadArgument;
}
