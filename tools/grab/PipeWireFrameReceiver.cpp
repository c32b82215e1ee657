#include "tools/grab/PipeWireFrameReceiver.h"

#include "outputs/PipeWireVideo.h"

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>

#include <algorithm>
#include <cstring>

namespace
{
/** One connection with a main loop that quits on its own after a time-out. */
struct Session
{
    pw_main_loop* mainLoop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    spa_source* timeout = nullptr;
    bool timedOut = false;

    explicit Session (int timeoutMs)
    {
        static const bool initialised = [] { pw_init (nullptr, nullptr); return true; }();
        juce::ignoreUnused (initialised);
        mainLoop = pw_main_loop_new (nullptr);
        if (mainLoop == nullptr)
            return;
        auto* loop = pw_main_loop_get_loop (mainLoop);
        context = pw_context_new (loop, nullptr, 0);
        if (context != nullptr)
            core = pw_context_connect (context, nullptr, 0);

        timeout = pw_loop_add_timer (loop, onTimeout, this);
        timespec value { timeoutMs / 1000, (long) (timeoutMs % 1000) * 1000000L }, never { 0, 0 };
        pw_loop_update_timer (loop, timeout, &value, &never, false);
    }

    ~Session()
    {
        if (core != nullptr)
            pw_core_disconnect (core);
        if (context != nullptr)
            pw_context_destroy (context);
        if (mainLoop != nullptr)
        {
            if (timeout != nullptr)
                pw_loop_destroy_source (pw_main_loop_get_loop (mainLoop), timeout);
            pw_main_loop_destroy (mainLoop);
        }
    }

    static void onTimeout (void* data, uint64_t)
    {
        auto& self = *static_cast<Session*> (data);
        self.timedOut = true;
        pw_main_loop_quit (self.mainLoop);
    }

    bool connected() const { return core != nullptr; }
    void run() { pw_main_loop_run (mainLoop); }
    void quit() { pw_main_loop_quit (mainLoop); }
};

struct Listing
{
    Session& session;
    const char* wantedType;
    std::vector<juce::StringPairArray> objects;
    int syncSequence = 0;
    spa_hook coreListener {}, registryListener {};
};

/** Byte positions of red, green, blue and alpha (-1: none) in a pixel of the format. */
bool channelOrder (int format, int (&order)[4])
{
    switch (format)
    {
        case SPA_VIDEO_FORMAT_RGBA: order[0] = 0; order[1] = 1; order[2] = 2; order[3] = 3; return true;
        case SPA_VIDEO_FORMAT_RGBx: order[0] = 0; order[1] = 1; order[2] = 2; order[3] = -1; return true;
        case SPA_VIDEO_FORMAT_BGRA: order[0] = 2; order[1] = 1; order[2] = 0; order[3] = 3; return true;
        case SPA_VIDEO_FORMAT_BGRx: order[0] = 2; order[1] = 1; order[2] = 0; order[3] = -1; return true;
        default: return false;
    }
}

struct Grab
{
    Session& session;
    pw_stream* stream = nullptr;
    spa_hook streamListener {};
    spa_video_info_raw format {};
    juce::Image image;
    juce::String error;
};
} // namespace

std::vector<juce::StringPairArray> PipeWireFrameReceiver::listObjects (const char* interfaceType, int timeoutMs)
{
    Session session (timeoutMs);
    if (! session.connected())
        return {};

    Listing listing { session, interfaceType, {}, 0, {}, {} };

    static const pw_registry_events registryEvents = []
    {
        pw_registry_events e {};
        e.version = PW_VERSION_REGISTRY_EVENTS;
        e.global = [] (void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props)
        {
            auto& self = *static_cast<Listing*> (data);
            if (self.wantedType != nullptr && std::strcmp (type, self.wantedType) != 0)
                return;
            juce::StringPairArray entry;
            entry.set ("object.id", juce::String (id));
            entry.set ("object.type", juce::String::fromUTF8 (type));
            if (props != nullptr)
            {
                const spa_dict_item* item;
                spa_dict_for_each (item, props)
                    entry.set (juce::String::fromUTF8 (item->key), juce::String::fromUTF8 (item->value));
            }
            self.objects.push_back (entry);
        };
        return e;
    }();
    static const pw_core_events coreEvents = []
    {
        pw_core_events e {};
        e.version = PW_VERSION_CORE_EVENTS;
        // Every global has been announced once the daemon answers our sync.
        e.done = [] (void* data, uint32_t id, int seq)
        {
            auto& self = *static_cast<Listing*> (data);
            if (id == PW_ID_CORE && seq == self.syncSequence)
                self.session.quit();
        };
        e.error = [] (void* data, uint32_t id, int, int, const char*)
        {
            if (id == PW_ID_CORE)
                static_cast<Listing*> (data)->session.quit();
        };
        return e;
    }();

    auto* registry = pw_core_get_registry (session.core, PW_VERSION_REGISTRY, 0);
    if (registry == nullptr)
        return {};
    pw_registry_add_listener (registry, &listing.registryListener, &registryEvents, &listing);
    pw_core_add_listener (session.core, &listing.coreListener, &coreEvents, &listing);
    listing.syncSequence = pw_core_sync (session.core, PW_ID_CORE, 0);
    session.run();

    spa_hook_remove (&listing.coreListener);
    spa_hook_remove (&listing.registryListener);
    pw_proxy_destroy (reinterpret_cast<pw_proxy*> (registry));
    return session.timedOut ? std::vector<juce::StringPairArray>() : listing.objects;
}

std::vector<PipeWireFrameReceiver::Node> PipeWireFrameReceiver::listNodes (int timeoutMs)
{
    // Node properties carry only a few keys: the client that made the node tells ours.
    const auto objects = listObjects (nullptr, timeoutMs);
    juce::StringArray ourClients;
    for (const auto& object : objects)
        if (object["object.type"] == PW_TYPE_INTERFACE_Client && object[PW_KEY_APP_NAME] == PipeWireVideo::applicationName)
            ourClients.add (object["object.id"]);

    std::vector<Node> nodes;
    for (const auto& object : objects)
    {
        if (object["object.type"] != PW_TYPE_INTERFACE_Node || object[PW_KEY_MEDIA_TYPE] != "Video"
            || ! ourClients.contains (object[PW_KEY_CLIENT_ID]))
            continue;
        Node node;
        node.id = (uint32_t) object["object.id"].getLargeIntValue();
        node.name = object[PW_KEY_NODE_NAME];
        node.description = object[PW_KEY_NODE_DESCRIPTION];
        node.mediaClass = object[PW_KEY_MEDIA_CLASS];
        nodes.push_back (node);
    }
    std::sort (nodes.begin(), nodes.end(), [] (const Node& a, const Node& b) { return a.name < b.name; });
    return nodes;
}

juce::Image PipeWireFrameReceiver::grabFrame (const juce::String& nodeName, int timeoutMs, juce::String& error)
{
    Session session (timeoutMs);
    if (! session.connected())
    {
        error = "no PipeWire daemon";
        return {};
    }

    Grab grab { session, nullptr, {}, {}, {}, {} };
    auto* props = pw_properties_new (PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                     PW_KEY_TARGET_OBJECT, nodeName.toRawUTF8(), nullptr);
    grab.stream = pw_stream_new (session.core, "kestrin-share-grab", props);
    if (grab.stream == nullptr)
    {
        error = "cannot make a stream";
        return {};
    }

    static const pw_stream_events streamEvents = []
    {
        pw_stream_events e {};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.param_changed = [] (void* data, uint32_t id, const spa_pod* param)
        {
            auto& self = *static_cast<Grab*> (data);
            if (param != nullptr && id == SPA_PARAM_Format)
                spa_format_video_raw_parse (param, &self.format);
        };
        e.state_changed = [] (void* data, pw_stream_state, pw_stream_state now, const char* why)
        {
            auto& self = *static_cast<Grab*> (data);
            if (now == PW_STREAM_STATE_ERROR)
            {
                self.error = juce::String ("stream error: ") + (why != nullptr ? why : "");
                self.session.quit();
            }
        };
        e.process = [] (void* data)
        {
            auto& self = *static_cast<Grab*> (data);
            auto* buffer = pw_stream_dequeue_buffer (self.stream);
            if (buffer == nullptr)
                return;
            const auto& d = buffer->buffer->datas[0];
            int order[4];
            const int w = (int) self.format.size.width, h = (int) self.format.size.height;
            const int stride = d.chunk->stride > 0 ? d.chunk->stride : w * 4;
            if (! self.image.isValid() && d.data != nullptr && w > 0 && h > 0 && channelOrder ((int) self.format.format, order)
                && (size_t) d.chunk->offset + (size_t) stride * (size_t) h <= d.maxsize && d.chunk->size > 0)
            {
                const auto* pixels = static_cast<const uint8_t*> (d.data) + d.chunk->offset;
                juce::Image image (juce::Image::ARGB, w, h, true);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                    {
                        const auto* p = pixels + (size_t) y * (size_t) stride + (size_t) x * 4;
                        image.setPixelAt (x, y, juce::Colour (p[order[0]], p[order[1]], p[order[2]], order[3] < 0 ? (uint8_t) 255 : p[order[3]]));
                    }
                self.image = image;
                self.session.quit();
            }
            pw_stream_queue_buffer (self.stream, buffer);
        };
        return e;
    }();
    pw_stream_add_listener (grab.stream, &grab.streamListener, &streamEvents, &grab);

    uint8_t storage[1024];
    auto builder = SPA_POD_BUILDER_INIT (storage, sizeof (storage));
    spa_rectangle size { 1920, 1080 }, smallest { 1, 1 }, largest { 8192, 8192 };
    spa_fraction rate { 30, 1 }, slowest { 0, 1 }, fastest { 1000, 1 };
    const spa_pod* params[1];
    params[0] = static_cast<const spa_pod*> (spa_pod_builder_add_object (
        &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat,
        SPA_FORMAT_mediaType, SPA_POD_Id (SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id (SPA_MEDIA_SUBTYPE_raw),
        SPA_FORMAT_VIDEO_format, SPA_POD_CHOICE_ENUM_Id (5, SPA_VIDEO_FORMAT_RGBA, SPA_VIDEO_FORMAT_RGBA,
                                                         SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_BGRx),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle (&size, &smallest, &largest),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction (&rate, &slowest, &fastest)));

    pw_stream_connect (grab.stream, PW_DIRECTION_INPUT, PW_ID_ANY,
                       (pw_stream_flags) (PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    session.run();

    spa_hook_remove (&grab.streamListener);
    pw_stream_destroy (grab.stream);
    if (! grab.image.isValid())
        error = grab.error.isNotEmpty() ? grab.error : "no frame from \"" + nodeName + "\" within " + juce::String (timeoutMs) + " ms";
    return grab.image;
}
