#include "outputs/TouchEngineBridge.h"
#include "outputs/D3D11Backend.h"
#include "platform/MultimediaTimer.h"
#include "platform/touchengine/TouchEngine.h"

#include <atomic>
#include <cfloat>
#include <cstdio>
#include <mutex>
#include <string>

namespace
{
constexpr int32_t frameRate = 60;
constexpr int32_t frameRateDenominator = 1;
constexpr int32_t frameTimeScale = 60; // frame n starts at n / 60 s
constexpr uint32_t errorPollIntervalMs = 1000;

constexpr int32_t tableRows = 4;
constexpr int32_t tableColumns = 1 + TouchEngineBridge::deckCount;
const char* const rowNames[tableRows] = { "Title", "Artist", "Album", "BPM" };
constexpr int bpmDecimals = 2;

constexpr double floatBufferRate = -1.0; // one value per frame, not a sampled signal
constexpr uint32_t floatBufferCapacity = 1;
const char* const channelNames[TouchEngineBridge::deckCount] = { "deck1", "deck2", "deck3", "deck4" };

const char* const statusLoaded = "Loaded.";
const char* const statusConfigureFailed = "TouchEngine: failed to configure the .tox file.";
const char* const statusGraphicsFailed = "TouchEngine: failed to create the graphics context.";

/** Fixed notation as the C library prints it (128 gives 128.00), sized for any double. */
std::string formatFixed (double value)
{
    const int length = std::snprintf (nullptr, 0, "%.*f", bpmDecimals, value);
    if (length <= 0)
        return {};
    std::string text ((size_t) length, '\0');
    std::snprintf (text.data(), text.size() + 1, "%.*f", bpmDecimals, value);
    return text;
}

/** A finite double beyond the float range would be undefined to convert; it goes to the nearest limit. */
float toFloat (double value)
{
    if (value > (double) FLT_MAX)
        return FLT_MAX;
    if (value < (double) -FLT_MAX)
        return -FLT_MAX;
    return (float) value;
}
} // namespace

/** The bridge's state; the engine's callbacks receive it as their info.

    Hand-over between the message thread and the instance's event thread:
    - `instance` and `backend` are replaced and destroyed only on the message thread, and only while no
      event of theirs can be running: `unload` releases the instance first (the engine returns from that
      release only after the callback in progress has returned, and calls back no more) and only then
      destroys the backend and clears the link identifiers; `load` makes the new backend and clears the
      identifiers before `TEInstanceLoad` lets the first event come.
    - The link identifiers are written by the event thread before it sets `ready`; `update` reads them
      only after it has seen `ready`.
    - `loaded`, `ready`, `frameInFlight` and `shuttingDown` are atomics; `status` is guarded by
      `statusMutex`; `lastErrorPollMs` is touched only on event threads, one instance's after another's. */
struct TouchEngineBridge::State
{
    TEInstance* instance = nullptr;
    std::unique_ptr<TEGraphicsBackend> backend;
    std::atomic<bool> loaded { false };
    std::atomic<bool> ready { false };
    std::atomic<bool> frameInFlight { false };
    std::atomic<bool> shuttingDown { false };
    bool enabled = false;
    juce::String toxFile;
    juce::String loadedToxFile;
    std::string tableLinkId;
    std::string positionLinkId;
    std::string beatLinkId;
    std::array<juce::String, deckCount> lastTitles;
    int64_t frameCounter = 0;
    mutable std::mutex statusMutex;
    juce::String status;
    uint32_t lastErrorPollMs = 0;

    static void eventCallback (TEInstance*, TEEvent event, TEResult result, int64_t, int32_t, int64_t, int32_t,
                               void* info)
    {
        static_cast<State*> (info)->handleEvent (event, result);
    }

    static void linkCallback (TEInstance*, TELinkEvent, const char*, void*) {}

    void applyConfiguration()
    {
        if (enabled && toxFile.isNotEmpty())
        {
            if (toxFile == loadedToxFile && instance != nullptr)
                return;
            unload();
            load();
        }
        else
        {
            unload();
        }
    }

    void load()
    {
        if (instance == nullptr)
        {
            backend = std::make_unique<D3D11Backend>();
            TERelease_ (&instance);
            if (TEInstanceCreate (eventCallback, linkCallback, this, &instance) != TEResultSuccess)
            {
                TERelease_ (&instance);
                return;
            }
        }

        ready.exchange (false);
        loaded.exchange (false);

        clearLinks();
        lastTitles.fill ({});
        setStatus ({});

        if (TEInstanceConfigure (instance, toxFile.toRawUTF8(), TETimeModeExternal) != TEResultSuccess)
        {
            setStatus (statusConfigureFailed);
            return;
        }

        TEInstanceSetFrameRate (instance, frameRate, frameRateDenominator);

        if (TEInstanceLoad (instance) != TEResultSuccess)
            return;
        loadedToxFile = toxFile;
    }

    void unload()
    {
        if (instance != nullptr)
        {
            if (loaded.load())
            {
                TEInstanceSuspend (instance);
                TEInstanceUnload (instance);
            }
            // Returns once the instance's callback in progress (if any) has returned; none follows.
            TERelease_ (&instance);
        }

        backend.reset();

        loaded.exchange (false);
        ready.exchange (false);
        frameInFlight.exchange (false);

        loadedToxFile.clear();
        clearLinks();
    }

    void clearLinks()
    {
        tableLinkId.clear();
        positionLinkId.clear();
        beatLinkId.clear();
    }

    void handleEvent (TEEvent event, TEResult result)
    {
        if (shuttingDown.load())
            return;

        if (result == TEResultHasErrors)
            collectErrors();

        switch (event)
        {
            case TEEventLoadFinished:
                if (backend != nullptr && backend->attach (instance))
                {
                    loaded.exchange (true);
                    TEInstanceResume (instance);
                    discoverLinks();
                    ready.exchange (true);
                    collectErrors();
                    if (getStatus().isEmpty())
                        setStatus (statusLoaded);
                }
                else
                {
                    setStatus (statusGraphicsFailed);
                }
                break;

            case TEEventUnloaded:
                loaded.exchange (false);
                ready.exchange (false);
                break;

            case TEEventFrameFinished:
                frameInFlight.exchange (false);
                if (result != TEResultSuccess)
                {
                    const auto now = multimediaTimeMs();
                    if (now - lastErrorPollMs > errorPollIntervalMs)
                    {
                        lastErrorPollMs = now;
                        collectErrors();
                    }
                }
                break;

            case TEEventNotice:
            default:
                break;
        }
    }

    void discoverLinks()
    {
        clearLinks();
        int floatBufferLinks = 0;

        TEStringArray* groups = nullptr;
        if (TEInstanceGetLinkGroups (instance, TEScopeInput, &groups) != TEResultSuccess || groups == nullptr)
        {
            TERelease_ (&groups);
            return;
        }

        for (int32_t g = 0; g < groups->count; ++g)
        {
            TEStringArray* children = nullptr;
            if (TEInstanceLinkGetChildren (instance, groups->strings[g], &children) != TEResultSuccess ||
                children == nullptr)
            {
                TERelease_ (&children);
                continue;
            }

            for (int32_t c = 0; c < children->count; ++c)
            {
                const char* child = children->strings[c];
                TELinkInfo* info = nullptr;
                if (child == nullptr || TEInstanceLinkGetInfo (instance, child, &info) != TEResultSuccess ||
                    info == nullptr)
                {
                    TERelease_ (&info);
                    continue;
                }

                if (info->domain == TELinkDomainOperator)
                {
                    if (info->type == TELinkTypeTable && tableLinkId.empty())
                        tableLinkId = child;
                    else if (info->type == TELinkTypeFloatBuffer)
                    {
                        ++floatBufferLinks;
                        if (floatBufferLinks == 1)
                            positionLinkId = child;
                        else if (floatBufferLinks == 2)
                            beatLinkId = child;
                    }
                }

                // Every info is released, not only those of operator links.
                TERelease_ (&info);
            }
            TERelease_ (&children);
        }
        TERelease_ (&groups);
    }

    void collectErrors()
    {
        TEErrorArray* errors = nullptr;
        if (TEInstanceGetErrors (instance, &errors) != TEResultSuccess || errors == nullptr)
        {
            TERelease_ (&errors);
            return;
        }

        juce::String text;
        for (int32_t i = 0; i < errors->count; ++i)
        {
            const auto& error = errors->errors[i];
            if (error.severity == TESeverityNone)
                continue;

            text << (error.severity == TESeverityError ? "Error: " : "Warning: ");
            if (error.description != nullptr)
                text << juce::String::fromUTF8 (error.description);
            if (error.location != nullptr && *error.location != '\0')
                text << " (" << juce::String::fromUTF8 (error.location) << ")";
            text << "\n";
        }

        if (text.isNotEmpty())
            setStatus (text.trim());

        TERelease_ (&errors);
    }

    void update (const std::array<DeckSnapshot, deckCount>& decks)
    {
        if (! enabled || instance == nullptr || ! ready.load() || frameInFlight.load())
            return;

        bool titleChanged = false;
        for (int k = 0; k < deckCount; ++k)
        {
            if (decks[(size_t) k].title != lastTitles[(size_t) k])
            {
                lastTitles[(size_t) k] = decks[(size_t) k].title;
                titleChanged = true;
            }
        }
        if (titleChanged)
            sendTable (decks);

        std::array<float, deckCount> positions {}, beats {};
        for (int k = 0; k < deckCount; ++k)
        {
            positions[(size_t) k] = toFloat (decks[(size_t) k].normalizedPosition);
            beats[(size_t) k] = (float) decks[(size_t) k].beat;
        }
        sendFloatBuffer (positionLinkId, positions);
        sendFloatBuffer (beatLinkId, beats);

        frameInFlight.exchange (true);
        const auto time = frameCounter++;
        if (TEInstanceStartFrameAtTime (instance, time, frameTimeScale, false) != TEResultSuccess)
            frameInFlight.exchange (false);
    }

    void sendTable (const std::array<DeckSnapshot, deckCount>& decks)
    {
        if (tableLinkId.empty())
            return;

        TETable* table = TETableCreate();
        if (table == nullptr)
            return;
        TETableResize (table, tableRows, tableColumns);

        for (int32_t row = 0; row < tableRows; ++row)
        {
            TETableSetStringValue (table, row, 0, rowNames[row]);
            for (int32_t k = 0; k < deckCount; ++k)
            {
                const auto& deck = decks[(size_t) k];
                const juce::String& text = row == 0 ? deck.title : row == 1 ? deck.artist : deck.album;
                if (row == 3)
                    TETableSetStringValue (table, row, k + 1, formatFixed (deck.bpm).c_str());
                else
                    TETableSetStringValue (table, row, k + 1, text.toRawUTF8());
            }
        }

        TEInstanceLinkSetTableValue (instance, tableLinkId.c_str(), table);
        TERelease_ (&table);
    }

    void sendFloatBuffer (const std::string& linkId, const std::array<float, deckCount>& values)
    {
        if (linkId.empty())
            return;

        TEFloatBuffer* buffer = TEFloatBufferCreate (floatBufferRate, deckCount, floatBufferCapacity, channelNames);
        if (buffer == nullptr)
            return;

        std::array<const float*, deckCount> channels {};
        for (size_t k = 0; k < channels.size(); ++k)
            channels[k] = &values[k];
        TEFloatBufferSetValues (buffer, channels.data(), floatBufferCapacity);

        TEInstanceLinkSetFloatBufferValue (instance, linkId.c_str(), buffer);
        TERelease_ (&buffer);
    }

    void setStatus (const juce::String& text)
    {
        const std::lock_guard<std::mutex> hold (statusMutex);
        status = text;
    }

    juce::String getStatus() const
    {
        const std::lock_guard<std::mutex> hold (statusMutex);
        return status;
    }
};

TouchEngineBridge::TouchEngineBridge() : state (std::make_unique<State>())
{
}

TouchEngineBridge::~TouchEngineBridge()
{
    state->shuttingDown.exchange (true);
    state->unload();
}

void TouchEngineBridge::setToxFile (const juce::String& path)
{
    state->toxFile = path;
    state->applyConfiguration();
}

void TouchEngineBridge::setEnabled (bool shouldBeEnabled)
{
    state->enabled = shouldBeEnabled;
    state->applyConfiguration();
}

void TouchEngineBridge::update (const std::array<DeckSnapshot, deckCount>& decks)
{
    state->update (decks);
}

juce::String TouchEngineBridge::getStatus() const
{
    return state->getStatus();
}
