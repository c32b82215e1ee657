#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

class D3D11Device;

/** The engine interface that runs a user's .tox component, as the TouchEngine bridge uses it.

    The engine proper exists only on Windows. On this platform the calls are served by layers of our own.
    By default an instance is a TouchEngineUnavailableInstance: it takes the calls as the engine does but
    runs nothing, and reports through the engine's error path that TouchEngine is not available on this
    system; that is what the program gets. Tests plug a scripted stand-in in through TouchEngineHooks
    instead: it runs no component either but keeps the engine's contract, and records what it was asked.
    Either way every handle is checked against the live ones (TouchEngineHandles) before it is used, so a
    released or foreign handle is refused, never followed.

    Every handle is released with TERelease_. Releasing an instance returns only after the event callback
    in progress (if any) has returned; no callback is made for it afterwards, and events still queued are
    dropped. Owners rely on this to free what their callbacks use. */

enum TEResult : int32_t
{
    TEResultSuccess = 0,
    TEResultBadArgument = 1,
    TEResultFileNotFound = 2,
    TEResultFileUnreadable = 3,
    TEResultNotConfigured = 4,
    TEResultNotLoaded = 5,
    TEResultNotRunning = 6,
    TEResultUnknownLink = 7,
    TEResultWrongLinkType = 8,
    TEResultNoGraphicsContext = 9,
    TEResultFrameBusy = 10,
    TEResultFailed = 11,
    /** The instance has errors or warnings to report: fetch them with TEInstanceGetErrors. */
    TEResultHasErrors = 25,
};

enum TEEvent : int32_t
{
    /** Something worth a look happened; the result says what (TEResultHasErrors: errors to fetch). */
    TEEventNotice = 1,
    TEEventLoadFinished = 2,
    TEEventUnloaded = 3,
    TEEventFrameFinished = 4,
};

enum TELinkEvent : int32_t
{
    TELinkEventAdded = 0,
    TELinkEventRemoved = 1,
};

enum TEScope : int32_t
{
    TEScopeInput = 0,
    TEScopeOutput = 1,
};

enum TETimeMode : int32_t
{
    /** The caller says when frames happen (TEInstanceStartFrameAtTime). */
    TETimeModeExternal = 0,
    TETimeModeInternal = 1,
};

enum TELinkType : int32_t
{
    TELinkTypeGroup = 0,
    TELinkTypeDouble = 2,
    TELinkTypeString = 4,
    TELinkTypeTexture = 5,
    TELinkTypeFloatBuffer = 8,
    TELinkTypeTable = 9,
};

enum TELinkDomain : int32_t
{
    TELinkDomainNone = 0,
    TELinkDomainParameter = 1,
    TELinkDomainParameterPage = 2,
    /** Inputs and outputs of operators inside the component. */
    TELinkDomainOperator = 3,
};

enum TESeverity : int32_t
{
    TESeverityNone = 0,
    TESeverityWarning = 1,
    TESeverityError = 2,
};

/** Base of every handle the engine gives out: reference counted, released with TERelease_. */
struct TEObject
{
    virtual ~TEObject();
    TEObject (const TEObject&) = delete;
    TEObject& operator= (const TEObject&) = delete;

protected:
    TEObject();

private:
    friend void TERetainObject (TEObject*);
    friend void TEReleaseObject (TEObject*);
    std::atomic<int> references { 1 };
};

struct TEGraphicsContext;
struct TEStringArray;
struct TELinkInfo;
struct TEErrorArray;
struct TETable;
struct TEFloatBuffer;

/** An engine instance. The calls below that take one check the handle and then reach the instance
    through these operations, whichever kind of instance it is; they may come from any thread, including
    from inside the instance's own callbacks. */
struct TEInstance : TEObject
{
    virtual TEResult configure (const char* path, TETimeMode mode) = 0;
    virtual TEResult setFrameRate (int32_t numerator, int32_t denominator) = 0;
    virtual TEResult load() = 0;
    virtual TEResult unload() = 0;
    virtual TEResult resume() = 0;
    virtual TEResult suspend() = 0;
    virtual TEResult associate (TEGraphicsContext& context) = 0;

    virtual TEResult getLinkGroups (TEScope scope, TEStringArray** groups) = 0;
    virtual TEResult getChildren (const std::string& group, TEStringArray** children) = 0;
    virtual TEResult getInfo (const std::string& link, TELinkInfo** info) = 0;
    virtual TEResult getErrors (TEErrorArray** errors) = 0;

    virtual TEResult setTableValue (const std::string& link, const TETable& table) = 0;
    virtual TEResult setFloatBufferValue (const std::string& link, const TEFloatBuffer& buffer) = 0;
    virtual TEResult startFrame (int64_t timeValue, int32_t timeScale, bool discontinuity) = 0;

protected:
    TEInstance() = default;
};

struct TEGraphicsContext : TEObject
{
protected:
    TEGraphicsContext() = default;
};

/** A graphics context on a Direct3D 11 device; holds a reference to the device while it lives. */
struct TED3D11Context final : TEGraphicsContext
{
    explicit TED3D11Context (D3D11Device& device);
    ~TED3D11Context() override;

    D3D11Device& device;
};

/** A list of UTF-8 identifiers. */
struct TEStringArray final : TEObject
{
    explicit TEStringArray (std::vector<std::string> items);

    int32_t count = 0;
    const char* const* strings = nullptr;

private:
    std::vector<std::string> storage;
    std::vector<const char*> pointers;
};

struct TELinkInfo final : TEObject
{
    TELinkInfo (std::string identifier, TEScope scope, TELinkType type, TELinkDomain domain);

    const char* identifier;
    TEScope scope;
    TELinkType type;
    TELinkDomain domain;

private:
    std::string identifierStorage;
};

/** One reported problem; description and location may be null. */
struct TEError
{
    TESeverity severity = TESeverityNone;
    const char* description = nullptr;
    const char* location = nullptr;
};

struct TEErrorArray final : TEObject
{
    struct Entry
    {
        TESeverity severity = TESeverityNone;
        bool hasDescription = false, hasLocation = false;
        std::string description, location;
    };

    explicit TEErrorArray (std::vector<Entry> entries);

    int32_t count = 0;
    const TEError* errors = nullptr;

private:
    std::vector<Entry> storage;
    std::vector<TEError> views;
};

/** A table of UTF-8 strings, rows by columns; cells start empty. */
struct TETable final : TEObject
{
    int32_t rows = 0, columns = 0;
    std::vector<std::string> cells; // row by row
};

/** Sampled values in named channels: capacity samples per channel at rate samples a second (negative: the
    values are not a time series but one value per frame). */
struct TEFloatBuffer final : TEObject
{
    double rate = 0.0;
    uint32_t capacity = 0;
    std::vector<std::string> channelNames;
    std::vector<std::vector<float>> channels;
};

/** Called on the instance's event thread. info is the value given to TEInstanceCreate. */
using TEInstanceEventCallback = void (*) (TEInstance* instance, TEEvent event, TEResult result, int64_t startTimeValue,
                                          int32_t startTimeScale, int64_t endTimeValue, int32_t endTimeScale,
                                          void* info);
/** Called on the instance's event thread when an input or output appears or goes. */
using TEInstanceLinkCallback = void (*) (TEInstance* instance, TELinkEvent event, const char* identifier, void* info);

/** Drops one reference to the object; the last one destroys it. Use TERelease_. */
void TEReleaseObject (TEObject* object);
void TERetainObject (TEObject* object);

/** Releases the handle (if any) and sets it to none. */
template <typename Object>
void TERelease_ (Object** object)
{
    static_assert (std::is_base_of_v<TEObject, Object>, "only engine handles are released here");
    if (object == nullptr || *object == nullptr)
        return;
    TEReleaseObject (*object);
    *object = nullptr;
}

/** Makes an instance whose events go to eventCallback and linkCallback with info. */
TEResult TEInstanceCreate (TEInstanceEventCallback eventCallback, TEInstanceLinkCallback linkCallback, void* info,
                           TEInstance** instance);
/** Chooses the .tox file (a UTF-8 path) and the time mode; nothing is loaded yet. */
TEResult TEInstanceConfigure (TEInstance* instance, const char* path, TETimeMode mode);
TEResult TEInstanceSetFrameRate (TEInstance* instance, int32_t numerator, int32_t denominator);
/** Starts loading the configured file; TEEventLoadFinished follows on the event thread. */
TEResult TEInstanceLoad (TEInstance* instance);
/** Unloads the component; TEEventUnloaded follows. */
TEResult TEInstanceUnload (TEInstance* instance);
/** Lets a loaded instance with a graphics context run frames. */
TEResult TEInstanceResume (TEInstance* instance);
TEResult TEInstanceSuspend (TEInstance* instance);

TEResult TED3D11ContextCreate (D3D11Device* device, TED3D11Context** context);
TEResult TEInstanceAssociateGraphicsContext (TEInstance* instance, TEGraphicsContext* context);

/** The identifiers of the top-level link groups of the scope (only once loaded). */
TEResult TEInstanceGetLinkGroups (TEInstance* instance, TEScope scope, TEStringArray** groups);
TEResult TEInstanceLinkGetChildren (TEInstance* instance, const char* identifier, TEStringArray** children);
TEResult TEInstanceLinkGetInfo (TEInstance* instance, const char* identifier, TELinkInfo** info);
/** The errors and warnings the instance has to report; no array when there are none. */
TEResult TEInstanceGetErrors (TEInstance* instance, TEErrorArray** errors);

TETable* TETableCreate();
TEResult TETableResize (TETable* table, int32_t rows, int32_t columns);
TEResult TETableSetStringValue (TETable* table, int32_t row, int32_t column, const char* utf8);
TEResult TEInstanceLinkSetTableValue (TEInstance* instance, const char* identifier, const TETable* table);

/** A buffer of channelCount channels with the names given (channelCount UTF-8 texts). */
TEFloatBuffer* TEFloatBufferCreate (double rate, int32_t channelCount, uint32_t capacity, const char* const* names);
/** Sets count samples of every channel from channels (one pointer per channel). */
TEResult TEFloatBufferSetValues (TEFloatBuffer* buffer, const float* const* channels, uint32_t count);
TEResult TEInstanceLinkSetFloatBufferValue (TEInstance* instance, const char* identifier, const TEFloatBuffer* buffer);

/** Runs one frame at timeValue / timeScale seconds; TEEventFrameFinished follows. One frame at a time. */
TEResult TEInstanceStartFrameAtTime (TEInstance* instance, int64_t timeValue, int32_t timeScale, bool discontinuity);
