#pragma once

#include "feed/DeckMotion.h"
#include "feed/HelperThread.h"
#include "display/WaveformGl.h"
#include "feed/WaveformLoader.h"

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <memory>

/** One deck's waveform in an OpenGL view, scrolling so that the play position sits under the playhead
    at the horizontal centre. The whole track spans WaveformGl::baseZoom view widths at zoom 1.

    Cache files are read into compact waveforms (by the shared loader, off the message thread when
    large), and the finished waveform is handed to the render thread by swapping a shared pointer under a
    short lock, so a frame never reads one being replaced and never waits for a file. Each frame builds
    only what it draws (see WaveformData): the visible vertices, or for a dense stretch an envelope
    picture that is copied in. Frames are paced by a 16 ms timer rather than drawn continuously,
    because a context that does not wait for vertical sync would otherwise draw hundreds of frames a
    second, and the timer asks for a frame only when position, zoom or waveform changed. */
class WaveformComponent final : public juce::OpenGLAppComponent, private juce::Timer
{
public:
    static constexpr int framePeriodMs = 16;
    static constexpr float baseZoom = WaveformGl::baseZoom;

    WaveformComponent();
    ~WaveformComponent() override;

    /** Loads the cache file of the key unless it is already loaded (and force is false). A failed read
        hides whatever was shown; the caller simply tries again on a later pass. A large file is read in
        the background: the call returns false until a later call finds it read. */
    bool loadWaveform (const juce::String& key, bool force);

    /** Written by the main component's timer pass and zoom buttons; read by the render thread. */
    std::atomic<double> playPosition { 0.0 };
    std::atomic<float> zoomFactor { 1.0f };
    /** Off draws every visible vertex whatever the density (the reference for tests and benchmarks). */
    std::atomic<bool> levelOfDetail { true };

    /** With smooth on, the view's own timer takes the position from the deck's motion at each frame
        (latencyMs shifting it in time) and playPosition is not to be written by others; with it off,
        the owner writes playPosition as before. Message thread; motion must outlive the view or be
        replaced first. */
    void setMotion (const DeckMotion* motion, bool smooth, double latencyMs);

    bool isLoaded() const;
    const juce::String& getCurrentKey() const { return currentKey; }
    /** Frames drawn, and waveforms that started to show, so far (diagnostics and tests). */
    int getFramesRendered() const { return framesRendered.load(); }
    /** Frames whose waveform was drawn as a picture of its columns (diagnostics and tests). */
    int getEnvelopeFrames() const { return envelopeFrames.load(); }
    int getUploads() const { return uploads.load(); }
    /** File reads made by loadWaveform so far. */
    int getFileReads() const { return fileReads; }

    void paint (juce::Graphics&) override {}
    void newOpenGLContextCreated() override;
    void openGLContextClosing() override;
    void render() override;

private:
    void initialise() override {}
    void shutdown() override {}
    void timerCallback() override;

    void drawLine (const float* twoVertices, juce::Colour colour, float width);

    // Message thread.
    struct FrameState
    {
        double position = -1.0;
        float zoom = 0.0f;
        uint64_t generation = 0;
        bool operator== (const FrameState&) const = default;
    };
    FrameState lastTriggered;
    const DeckMotion* motion = nullptr;
    bool smoothScroll = false;
    double displayLatencyMs = 0.0;
    juce::String currentKey;
    int fileReads = 0;
    std::shared_ptr<WaveformLoader> loader = WaveformLoader::getShared();
    std::shared_ptr<WaveformLoader::Job> pendingLoad;
    bool finishLoad();

    // Handed over under geometryLock: nullptr while nothing is loaded.
    mutable juce::SpinLock geometryLock;
    std::shared_ptr<const WaveformData> geometry;
    uint64_t geometryGeneration = 0;

    // Render thread.
    std::unique_ptr<juce::OpenGLShaderProgram> shaderProgram;
    juce::uint32 vertexBuffer = 0;
    uint64_t uploadedGeneration = 0;
    std::vector<float> frameVertices; // reused every frame
    std::vector<uint32_t> frameTexels; // reused every frame
    WaveformGl::EnvelopeTexture envelopeTexture;
    WaveformData::TexelFormat envelopeFormat; // how the window stores its pixels
    HelperThread envelopeHelper; // builds half of each envelope

    std::atomic<int> framesRendered { 0 };
    std::atomic<int> envelopeFrames { 0 };
    std::atomic<int> uploads { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformComponent)
};
