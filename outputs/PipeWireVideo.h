#pragma once

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <memory>

/** Publishes a texture as a PipeWire video stream: a node of 1920x1080 RGBA, BGRA, RGBx or BGRx frames
    driven by our own frames, for GStreamer, OBS and other consumers on the desktop.

    It connects to the user's running PipeWire and never starts one. With no daemon it retries every
    two seconds on its own thread; a daemon that goes away is noticed and the node is made again once
    one answers. The stream's frames are read back straight into the buffer PipeWire shares with the
    consumer, so a frame costs one copy; with no consumer linked nothing is read back at all. A consumer
    that holds every buffer makes frames be dropped, never waited for.

    Frames come only when the owner sends them, and an unchanged picture is not sent again by itself: so
    that a consumer linking to a still picture gets it, and one that expects a steady stream keeps one,
    the stream asks for a frame through frameWanted when a consumer links, when it starts streaming or its
    format is set, and whenever nothing went out for repeatAfterMs while streaming.

    Construction and destruction on any thread; SendTexture on the OpenGL thread whose context is
    current, which also has to be current at destruction (a read framebuffer is deleted then). */
class PipeWireVideo final
{
public:
    enum class MediaClass
    {
        streamOutput, // "Stream/Output/Video": linked only when a consumer names the node
        cameraSource  // "Video/Source" with the Camera role: what the desktop camera portal shows
    };

    enum class State
    {
        off,
        noDaemon,
        waiting,
        streaming
    };

    static constexpr int frameWidth = 1920, frameHeight = 1080;
    /** The longest a streaming node goes without a frame while the picture does not change. */
    static constexpr int repeatAfterMs = 500;

    /** description names the node to users; the node name is derived from it and the process id.
        frameWanted, when given, is set to true on PipeWire's thread whenever the stream wants a frame
        though the picture may not have changed; the owner clears it and sends the current picture. It
        has to outlive this object. */
    explicit PipeWireVideo (const juce::String& description, std::atomic<bool>* frameWanted = nullptr);
    ~PipeWireVideo();

    /** Reads a finished GL_TEXTURE_2D of 1920x1080 into the stream's next free buffer, top row first, and
        hands it over. False when nothing went out: no consumer, no free buffer, another size. hostFramebuffer
        is bound again afterwards. */
    bool SendTexture (juce::uint32 texture, int width, int height, juce::uint32 hostFramebuffer);

    State getState() const { return state.load(); }
    int getConsumerCount() const { return consumers.load(); }
    int getFramesSent() const { return framesSent.load(); }
    int getFramesDropped() const { return framesDropped.load(); }
    juce::String getNodeName() const;
    /** Frames handed over and dropped by all streams of this process so far. */
    static int totalFramesSent();
    static int totalFramesDropped();

    /** The media class new streams get; a change re-makes a running stream. Any thread. */
    static void setMediaClass (MediaClass);
    static MediaClass getMediaClass();
    /** The class for a settings text: "Video/Source" is the camera, anything else the default. */
    static MediaClass mediaClassFromText (const juce::String&);
    static juce::String mediaClassText (MediaClass);

    /** The state of this process's stream for people, e.g. "PipeWire: streaming to 1". */
    static juce::String describeState();
    /** The application name of our connections, so that tools can tell our nodes from other video nodes. */
    static constexpr const char* applicationName = "Kestrin Viewer Lite";

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
    std::atomic<State> state { State::noDaemon };
    std::atomic<int> consumers { 0 };
    std::atomic<int> framesSent { 0 }, framesDropped { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PipeWireVideo)
};
