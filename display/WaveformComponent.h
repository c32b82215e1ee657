#pragma once

#include "feed/WaveformVertices.h"

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <memory>

/** One deck's waveform in an OpenGL view, scrolling so that the play position sits under the playhead
    at the horizontal centre. The whole track spans 50 view widths at zoom 1.

    The message thread reads cache files and hands a finished vertex list to the render thread by
    swapping a shared pointer under a short lock, so a frame never reads a list being replaced and never
    waits for a file. Frames are paced by a 16 ms timer rather than drawn continuously, because a
    context that does not wait for vertical sync would otherwise draw hundreds of frames a second, and
    the timer asks for a frame only when position, zoom or waveform changed. */
class WaveformComponent final : public juce::OpenGLAppComponent, private juce::Timer
{
public:
    static constexpr int framePeriodMs = 16;
    static constexpr float baseZoom = 50.0f;
    static constexpr float verticalScale = 0.9f;

    WaveformComponent();
    ~WaveformComponent() override;

    /** Loads the cache file of the key unless it is already loaded (and force is false). A failed read
        hides whatever was shown; the caller simply tries again on a later pass. */
    bool loadWaveform (const juce::String& key, bool force);

    /** Written by the main component's timer pass and zoom buttons; read by the render thread. */
    std::atomic<double> playPosition { 0.0 };
    std::atomic<float> zoomFactor { 1.0f };

    bool isLoaded() const;
    const juce::String& getCurrentKey() const { return currentKey; }
    /** Frames drawn and vertex uploads made so far (diagnostics and tests). */
    int getFramesRendered() const { return framesRendered.load(); }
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

    /** A loaded waveform as the render thread sees it; never changed once handed over. */
    struct Geometry
    {
        std::vector<float, UninitialisedAllocator<float>> vertices;
        int32_t pointCount = 0;
    };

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
    juce::String currentKey;
    int fileReads = 0;

    // Handed over under geometryLock: nullptr while nothing is loaded.
    mutable juce::SpinLock geometryLock;
    std::shared_ptr<const Geometry> geometry;
    uint64_t geometryGeneration = 0;

    // Render thread.
    std::unique_ptr<juce::OpenGLShaderProgram> shaderProgram;
    juce::uint32 vertexBuffer = 0;
    uint64_t uploadedGeneration = 0;
    bool uploadPending = false;
    std::shared_ptr<const Geometry> drawn;

    std::atomic<int> framesRendered { 0 };
    std::atomic<int> uploads { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformComponent)
};
