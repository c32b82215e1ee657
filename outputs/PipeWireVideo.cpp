#include "outputs/PipeWireVideo.h"

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/utils/result.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

using namespace juce::gl;

namespace
{
constexpr int bytesPerPixel = 4;
constexpr int frameStride = PipeWireVideo::frameWidth * bytesPerPixel;
constexpr int frameBytes = frameStride * PipeWireVideo::frameHeight;
constexpr int retrySeconds = 2;
constexpr long millisecondsPerSecond = 1000, nanosecondsPerMillisecond = 1000000;
constexpr size_t maximumLinks = 32;

std::atomic<int> wantedMediaClass { (int) PipeWireVideo::MediaClass::streamOutput };

// The stream of this process as the settings window shows it.
std::atomic<int> processState { (int) PipeWireVideo::State::off };
std::atomic<int> processConsumers { 0 };
std::atomic<int> processFramesSent { 0 }, processFramesDropped { 0 };

/** Node names are matched by consumers on the command line: lower case, no spaces, the pid for uniqueness. */
juce::String nodeNameFor (const juce::String& description)
{
    juce::String slug;
    for (auto c : description.toLowerCase())
        slug += juce::CharacterFunctions::isLetterOrDigit (c) && c < 128 ? juce::String::charToString (c) : juce::String ("-");
    while (slug.contains ("--"))
        slug = slug.replace ("--", "-");
    slug = slug.trimCharactersAtStart ("-").trimCharactersAtEnd ("-");
    return (slug.isEmpty() ? juce::String ("video") : slug) + "-" + juce::String ((int) ::getpid());
}

uint64_t monotonicNanoseconds()
{
    timespec now {};
    ::clock_gettime (CLOCK_MONOTONIC, &now);
    return (uint64_t) now.tv_sec * 1000000000ull + (uint64_t) now.tv_nsec;
}

struct PipeWireLibrary
{
    PipeWireLibrary() { pw_init (nullptr, nullptr); }
};
} // namespace

struct PipeWireVideo::Impl
{
    PipeWireVideo& owner;
    const juce::String description, nodeName;
    std::atomic<bool>* const frameWanted;

    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    spa_source* timer = nullptr;
    spa_source* repeatTimer = nullptr; // armed while streaming; every frame sent starts it again

    // Loop thread (or under the loop lock).
    pw_core* core = nullptr;
    spa_hook coreListener {};
    pw_registry* registry = nullptr;
    spa_hook registryListener {};
    pw_stream* stream = nullptr;
    spa_hook streamListener {};
    MediaClass streamClass = MediaClass::streamOutput;
    bool connectionLost = false;
    std::array<uint32_t, maximumLinks> links {};
    size_t linkCount = 0;
    uint64_t sequence = 0;

    // Read without the lock by the render thread to skip everything while nobody watches.
    std::atomic<bool> streaming { false };
    std::atomic<int> negotiatedFormat { SPA_VIDEO_FORMAT_UNKNOWN };

    // OpenGL thread.
    GLuint readFramebuffer = 0;
    int packInvert = -1; // unknown until the first read-back

    Impl (PipeWireVideo& o, const juce::String& d, std::atomic<bool>* wanted)
        : owner (o), description (d), nodeName (nodeNameFor (d)), frameWanted (wanted)
    {
    }

    //==============================================================================
    static void onTimer (void* data, uint64_t)
    {
        auto& self = *static_cast<Impl*> (data);
        if (self.core != nullptr && (self.connectionLost || (int) self.streamClass != wantedMediaClass.load()))
            self.disconnect();
        if (self.core == nullptr)
            self.connect();
    }

    void connect()
    {
        connectionLost = false;
        core = pw_context_connect (context, nullptr, 0);
        if (core == nullptr)
        {
            publishState();
            return;
        }

        static const pw_core_events coreEvents = []
        {
            pw_core_events e {};
            e.version = PW_VERSION_CORE_EVENTS;
            e.error = onCoreError;
            return e;
        }();
        pw_core_add_listener (core, &coreListener, &coreEvents, this);

        static const pw_registry_events registryEvents = []
        {
            pw_registry_events e {};
            e.version = PW_VERSION_REGISTRY_EVENTS;
            e.global = onGlobal;
            e.global_remove = onGlobalRemove;
            return e;
        }();
        registry = pw_core_get_registry (core, PW_VERSION_REGISTRY, 0);
        if (registry != nullptr)
            pw_registry_add_listener (registry, &registryListener, &registryEvents, this);

        createStream();
        publishState();
    }

    void createStream()
    {
        streamClass = (MediaClass) wantedMediaClass.load();
        auto* props = pw_properties_new (PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                         PW_KEY_MEDIA_CLASS, mediaClassText (streamClass).toRawUTF8(),
                                         PW_KEY_NODE_NAME, nodeName.toRawUTF8(),
                                         PW_KEY_NODE_DESCRIPTION, description.toRawUTF8(), nullptr);
        if (streamClass == MediaClass::cameraSource)
            pw_properties_set (props, PW_KEY_MEDIA_ROLE, "Camera");

        stream = pw_stream_new (core, description.toRawUTF8(), props);
        if (stream == nullptr)
            return;

        static const pw_stream_events streamEvents = []
        {
            pw_stream_events e {};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.state_changed = onStreamState;
            e.param_changed = onParamChanged;
            return e;
        }();
        pw_stream_add_listener (stream, &streamListener, &streamEvents, this);

        // Several formats: a consumer that finds none in common hangs without a word.
        uint8_t storage[1024];
        auto builder = SPA_POD_BUILDER_INIT (storage, sizeof (storage));
        spa_rectangle size { (uint32_t) frameWidth, (uint32_t) frameHeight };
        spa_fraction rate { 30, 1 }, slowest { 0, 1 }, fastest { 240, 1 };
        const spa_pod* params[1];
        params[0] = static_cast<const spa_pod*> (spa_pod_builder_add_object (
            &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat,
            SPA_FORMAT_mediaType, SPA_POD_Id (SPA_MEDIA_TYPE_video),
            SPA_FORMAT_mediaSubtype, SPA_POD_Id (SPA_MEDIA_SUBTYPE_raw),
            SPA_FORMAT_VIDEO_format, SPA_POD_CHOICE_ENUM_Id (5, SPA_VIDEO_FORMAT_RGBA, SPA_VIDEO_FORMAT_RGBA,
                                                             SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_BGRx),
            SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle (&size),
            SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction (&rate, &slowest, &fastest)));

        // We drive the graph with our own frames; buffers are mapped so the read-back can go straight in.
        pw_stream_connect (stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                           (pw_stream_flags) (PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    }

    void askForFrame()
    {
        if (frameWanted != nullptr)
            frameWanted->store (true);
    }

    /** Loop thread, or under the loop lock. Started again, the timer fires repeatAfterMs from now. */
    void armRepeat (bool on)
    {
        if (repeatTimer == nullptr)
            return;
        timespec period { repeatAfterMs / millisecondsPerSecond,
                          (repeatAfterMs % millisecondsPerSecond) * nanosecondsPerMillisecond };
        timespec never { 0, 0 };
        auto* const times = on ? &period : &never;
        // Both times given: without a first expiry this library takes the period as an absolute time.
        pw_loop_update_timer (pw_thread_loop_get_loop (loop), repeatTimer, times, times, false);
    }

    static void onRepeatTimer (void* data, uint64_t)
    {
        // Nothing went out for a while: the picture is unchanged, but consumers expect a steady stream.
        auto& self = *static_cast<Impl*> (data);
        if (self.streaming.load())
            self.askForFrame();
    }

    void disconnect()
    {
        streaming = false;
        armRepeat (false);
        if (stream != nullptr)
        {
            spa_hook_remove (&streamListener);
            pw_stream_destroy (stream);
            stream = nullptr;
        }
        if (registry != nullptr)
        {
            spa_hook_remove (&registryListener);
            pw_proxy_destroy (reinterpret_cast<pw_proxy*> (registry));
            registry = nullptr;
        }
        if (core != nullptr)
        {
            spa_hook_remove (&coreListener);
            pw_core_disconnect (core);
            core = nullptr;
        }
        linkCount = 0;
        negotiatedFormat = SPA_VIDEO_FORMAT_UNKNOWN;
        publishState();
    }

    void publishState()
    {
        State s = State::noDaemon;
        if (core != nullptr && ! connectionLost && stream != nullptr)
            s = streaming.load() ? State::streaming : State::waiting;
        const int n = s == State::streaming ? std::max (1, (int) linkCount) : 0;
        owner.state = s;
        owner.consumers = n;
        processState = (int) s;
        processConsumers = n;
    }

    //==============================================================================
    static void onCoreError (void* data, uint32_t id, int, int res, const char*)
    {
        // A broken connection (the daemon went away) is re-made by the timer.
        auto& self = *static_cast<Impl*> (data);
        if (id == PW_ID_CORE && res == -EPIPE)
        {
            self.connectionLost = true;
            self.streaming = false;
            self.armRepeat (false);
            self.publishState();
        }
    }

    static void onStreamState (void* data, pw_stream_state, pw_stream_state now, const char*)
    {
        auto& self = *static_cast<Impl*> (data);
        const bool isStreaming = now == PW_STREAM_STATE_STREAMING;
        const bool wasStreaming = self.streaming.exchange (isStreaming);
        // Frames otherwise go out only when the picture changes: a consumer that just started wants the
        // current one now, and repeats of it while nothing changes.
        if (isStreaming != wasStreaming)
            self.armRepeat (isStreaming);
        if (isStreaming && ! wasStreaming)
            self.askForFrame();
        if (now == PW_STREAM_STATE_ERROR)
            self.connectionLost = true;
        self.publishState();
    }

    static void onParamChanged (void* data, uint32_t id, const spa_pod* param)
    {
        auto& self = *static_cast<Impl*> (data);
        if (param == nullptr || id != SPA_PARAM_Format)
            return;

        uint32_t mediaType = 0, mediaSubtype = 0;
        spa_video_info_raw info {};
        if (spa_format_parse (param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video
            || mediaSubtype != SPA_MEDIA_SUBTYPE_raw || spa_format_video_raw_parse (param, &info) < 0)
            return;
        self.negotiatedFormat = (int) info.format;

        uint8_t storage[1024];
        auto builder = SPA_POD_BUILDER_INIT (storage, sizeof (storage));
        const spa_pod* params[2];
        params[0] = static_cast<const spa_pod*> (spa_pod_builder_add_object (
            &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers,
            SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int (4, 2, 8),
            SPA_PARAM_BUFFERS_blocks, SPA_POD_Int (1),
            SPA_PARAM_BUFFERS_size, SPA_POD_Int (frameBytes),
            SPA_PARAM_BUFFERS_stride, SPA_POD_Int (frameStride),
            SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int ((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
        params[1] = static_cast<const spa_pod*> (spa_pod_builder_add_object (
            &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta,
            SPA_PARAM_META_type, SPA_POD_Id (SPA_META_Header),
            SPA_PARAM_META_size, SPA_POD_Int ((int) sizeof (spa_meta_header))));
        pw_stream_update_params (self.stream, params, 2);
        // A new format means new buffers: what the consumer had before may be gone.
        self.askForFrame();
    }

    static void onGlobal (void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props)
    {
        auto& self = *static_cast<Impl*> (data);
        if (self.stream == nullptr || props == nullptr || std::strcmp (type, PW_TYPE_INTERFACE_Link) != 0)
            return;
        const char* outputNode = spa_dict_lookup (props, PW_KEY_LINK_OUTPUT_NODE);
        const uint32_t ourNode = pw_stream_get_node_id (self.stream);
        if (outputNode == nullptr || ourNode == SPA_ID_INVALID || (uint32_t) std::atoll (outputNode) != ourNode)
            return;
        if (self.linkCount < self.links.size())
            self.links[self.linkCount++] = id;
        // A further consumer of a stream already running gets no state change, only this link.
        self.askForFrame();
        self.publishState();
    }

    static void onGlobalRemove (void* data, uint32_t id)
    {
        auto& self = *static_cast<Impl*> (data);
        const auto end = self.links.begin() + (std::ptrdiff_t) self.linkCount;
        const auto found = std::find (self.links.begin(), end, id);
        if (found == end)
            return;
        *found = *(end - 1);
        --self.linkCount;
        self.publishState();
    }

    //==============================================================================
    /** Reads the texture into the buffer, top row first, in the negotiated byte order. */
    void readBack (GLuint texture, uint8_t* target, int format)
    {
        if (readFramebuffer == 0)
            glGenFramebuffers (1, &readFramebuffer);
        if (packInvert < 0)
            packInvert = juce::OpenGLHelpers::isExtensionSupported ("GL_MESA_pack_invert") ? 1 : 0;

        glBindFramebuffer (GL_FRAMEBUFFER, readFramebuffer);
        glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        glBindBuffer (GL_PIXEL_PACK_BUFFER, 0);
        glPixelStorei (GL_PACK_ALIGNMENT, 4);
        const GLenum layout = format == SPA_VIDEO_FORMAT_BGRA || format == SPA_VIDEO_FORMAT_BGRx ? (GLenum) GL_BGRA : (GLenum) GL_RGBA;

        if (packInvert == 1)
        {
            // OpenGL's rows go bottom up; the driver turns them over as it reads, still one copy.
            glPixelStorei (GL_PACK_INVERT_MESA, GL_TRUE);
            glReadPixels (0, 0, frameWidth, frameHeight, layout, GL_UNSIGNED_BYTE, target);
            glPixelStorei (GL_PACK_INVERT_MESA, GL_FALSE);
        }
        else
        {
            for (int row = 0; row < frameHeight; ++row)
                glReadPixels (0, frameHeight - 1 - row, frameWidth, 1, layout, GL_UNSIGNED_BYTE, target + (size_t) row * frameStride);
        }
    }
};

//==============================================================================
PipeWireVideo::PipeWireVideo (const juce::String& description, std::atomic<bool>* frameWanted)
    : impl (std::make_unique<Impl> (*this, description, frameWanted))
{
    static PipeWireLibrary library;
    processState = (int) State::noDaemon;
    processConsumers = 0;

    impl->loop = pw_thread_loop_new ("kestrin-pipewire", nullptr);
    if (impl->loop == nullptr)
        return;
    impl->context = pw_context_new (pw_thread_loop_get_loop (impl->loop),
                                    pw_properties_new (PW_KEY_APP_NAME, applicationName, nullptr), 0);
    if (impl->context == nullptr)
        return;

    // The first attempt at once, then every few seconds while there is no daemon or the class changed.
    auto* loop = pw_thread_loop_get_loop (impl->loop);
    impl->timer = pw_loop_add_timer (loop, Impl::onTimer, impl.get());
    timespec first { 0, 1 }, interval { retrySeconds, 0 };
    pw_loop_update_timer (loop, impl->timer, &first, &interval, false);
    impl->repeatTimer = pw_loop_add_timer (loop, Impl::onRepeatTimer, impl.get());
    pw_thread_loop_start (impl->loop);
}

PipeWireVideo::~PipeWireVideo()
{
    if (impl->loop != nullptr)
    {
        pw_thread_loop_stop (impl->loop);
        if (impl->timer != nullptr)
            pw_loop_destroy_source (pw_thread_loop_get_loop (impl->loop), impl->timer);
        impl->disconnect();
        if (impl->repeatTimer != nullptr)
            pw_loop_destroy_source (pw_thread_loop_get_loop (impl->loop), impl->repeatTimer);
        impl->repeatTimer = nullptr;
        if (impl->context != nullptr)
            pw_context_destroy (impl->context);
        pw_thread_loop_destroy (impl->loop);
    }
    if (impl->readFramebuffer != 0)
        glDeleteFramebuffers (1, &impl->readFramebuffer);
    processState = (int) State::off;
    processConsumers = 0;
}

juce::String PipeWireVideo::getNodeName() const
{
    return impl->nodeName;
}

bool PipeWireVideo::SendTexture (juce::uint32 texture, int width, int height, juce::uint32 hostFramebuffer)
{
    // Nobody linked: no lock, no read-back, no copy.
    if (! impl->streaming.load (std::memory_order_acquire) || width != frameWidth || height != frameHeight)
        return false;

    // The lock keeps the buffers mapped while we write: a renegotiation on the loop thread waits for it.
    pw_thread_loop_lock (impl->loop);
    bool sent = false;
    auto* stream = impl->stream;
    pw_buffer* buffer = stream != nullptr && impl->streaming.load() ? pw_stream_dequeue_buffer (stream) : nullptr;
    if (buffer == nullptr)
    {
        // The consumer still holds every buffer: this frame is dropped, the next one may go.
        if (stream != nullptr && impl->streaming.load())
        {
            framesDropped.fetch_add (1);
            processFramesDropped.fetch_add (1);
        }
    }
    else
    {
        auto& data = buffer->buffer->datas[0];
        const int format = impl->negotiatedFormat.load();
        if (data.data != nullptr && data.maxsize >= (uint32_t) frameBytes && format != SPA_VIDEO_FORMAT_UNKNOWN)
        {
            impl->readBack (texture, static_cast<uint8_t*> (data.data), format);
            glBindFramebuffer (GL_FRAMEBUFFER, hostFramebuffer);
            data.chunk->offset = 0;
            data.chunk->size = (uint32_t) frameBytes;
            data.chunk->stride = frameStride;
            data.chunk->flags = 0;
            if (auto* header = static_cast<spa_meta_header*> (spa_buffer_find_meta_data (buffer->buffer, SPA_META_Header, sizeof (spa_meta_header))))
            {
                header->flags = 0;
                header->offset = 0;
                header->pts = (int64_t) monotonicNanoseconds();
                header->dts_offset = 0;
                header->seq = impl->sequence++;
            }
            sent = true;
        }
        else
        {
            data.chunk->size = 0;
        }
        pw_stream_queue_buffer (stream, buffer);
        if (sent)
        {
            pw_stream_trigger_process (stream);
            impl->armRepeat (true);
            framesSent.fetch_add (1);
            processFramesSent.fetch_add (1);
        }
    }
    pw_thread_loop_unlock (impl->loop);
    return sent;
}

int PipeWireVideo::totalFramesSent()
{
    return processFramesSent.load();
}

int PipeWireVideo::totalFramesDropped()
{
    return processFramesDropped.load();
}

void PipeWireVideo::setMediaClass (MediaClass c)
{
    wantedMediaClass = (int) c;
}

PipeWireVideo::MediaClass PipeWireVideo::getMediaClass()
{
    return (MediaClass) wantedMediaClass.load();
}

PipeWireVideo::MediaClass PipeWireVideo::mediaClassFromText (const juce::String& text)
{
    return text == "Video/Source" ? MediaClass::cameraSource : MediaClass::streamOutput;
}

juce::String PipeWireVideo::mediaClassText (MediaClass c)
{
    return c == MediaClass::cameraSource ? "Video/Source" : "Stream/Output/Video";
}

juce::String PipeWireVideo::describeState()
{
    switch ((State) processState.load())
    {
        case State::off:
            return "PipeWire: off";
        case State::noDaemon:
            return "PipeWire: no daemon";
        case State::waiting:
            return "PipeWire: waiting for a viewer";
        case State::streaming:
            return "PipeWire: streaming to " + juce::String (processConsumers.load());
    }
    return {};
}
