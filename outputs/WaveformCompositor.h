#pragma once

#include "display/WaveformGl.h"
#include "feed/DeckMotion.h"
#include "feed/HelperThread.h"
#include "feed/UpdateIntervalEstimator.h"
#include "feed/WaveformLoader.h"
#include "outputs/TextureShare.h"

#include <juce_opengl/juce_opengl.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

/** Draws the four decks' waveforms into one 1920x1080 picture, one 240-pixel strip per deck on a
    transparent background, and publishes it to other programs while publishing is on. An OpenGL
    component of its own: it only has to be on screen for its context to exist.

    Cache files are read into compact waveforms, shared with the views through the loader (off the
    message thread when large); the message thread puts a finished one into its slot under slotLock and
    the render thread takes it under the same lock, then builds only what each strip draws: its visible
    vertices, or for a dense stretch an envelope picture written straight into the frame.

    Frames are paced by a 16 ms timer and drawn only when something changed. Decks' updates interleave,
    so positions are drawn in batches: at most once per update of the fastest moving deck. The texture
    sharing publishes a frame's read-back one call later, so a drawn frame is followed at once by a
    render that only publishes it: every change reaches the shared picture without waiting for the
    next one. The PipeWire stream asks for the picture again when a consumer links and while nothing
    changes (see PipeWireVideo); the timer answers with a render that only sends the frame drawn last to
    the stream, so an idle compositor renders nothing unless a consumer is linked. */
class WaveformCompositor final : public juce::OpenGLAppComponent, private juce::Timer
{
public:
    static constexpr int frameWidth = 1920, frameHeight = 1080;
    static constexpr int stripHeight = 240, stripPitch = 264, firstStripY = 816;
    static constexpr int deckCount = 4;
    static constexpr int framePeriodMs = 16;

    /** Publishes under the sender name "Kestrin Viewer Lite" unless told another (tests use their own). */
    explicit WaveformCompositor (const juce::String& name = "Kestrin Viewer Lite");
    ~WaveformCompositor() override;

    /** Hands a deck (index 0 to 3) its key and play position; reads the file only for a new key, and
        keeps the strip empty from a change of key until the new key's waveform is read. */
    void updateDeck (int deckIndex, const juce::String& key, double playPosition);

    std::atomic<bool> spoutEnabled { true };
    std::atomic<float> zoomFactor { 1.0f };
    /** Off draws every visible vertex whatever the density (the reference for tests and benchmarks). */
    std::atomic<bool> levelOfDetail { true };
    const juce::String senderName;
    static constexpr float baseZoom = WaveformGl::baseZoom;

    /** Renders, composites drawn and frames published so far, and file reads by updateDeck
        (diagnostics and tests). */
    int getFramesRendered() const { return framesRendered.load(); }
    int getCompositesDrawn() const { return compositesDrawn.load(); }
    int getFramesPublished() const { return framesPublished.load(); }
    int getFileReads() const { return fileReads; }
    /** Strips drawn as a picture of their columns (diagnostics and tests). */
    int getEnvelopeStrips() const { return envelopeStrips.load(); }

    /** With smooth on, the timer takes each deck's position from its motion at every frame (latencyMs
        shifting it) and updateDeck's positions are not used; with it off, updateDeck's positions are
        drawn as before. Message thread; the motions must outlive the compositor or be replaced first. */
    void setMotion (const std::array<const DeckMotion*, deckCount>& motions, bool smooth, double latencyMs);

    /** Asks for a composite to be drawn at the next render even when the timer saw no change. */
    void requestFrame();
    /** Composites drawn whose pictures have reached the shared picture (diagnostics and tests). */
    int getCompositesPublished() const { return compositesPublished.load(); }

    void paint (juce::Graphics&) override {}
    void newOpenGLContextCreated() override;
    void openGLContextClosing() override;
    /** One render: draws and publishes a composite, or only publishes the one drawn last (or sends it
        to the video stream again) when that is all that was asked for. */
    void render() override;
    /** Draws and publishes a composite (render thread, context active). */
    void drawFrame();

private:
    struct DeckSlot
    {
        // Render thread only.
        juce::uint32 vertexBuffer = 0;
        // For a share with a render target of its own, which dense strips are copied into: one per strip,
        // since refilling a texture an earlier strip is still copied from would wait for that copy.
        WaveformGl::EnvelopeTexture envelopeTexture;
        std::shared_ptr<const WaveformData> drawn;
        // Under slotLock: the deck's key, and its waveform once read (none while it is not there, so the
        // strip is empty); uploadPending tells the render thread to take pending.
        std::shared_ptr<const WaveformData> pending;
        bool uploadPending = false;
        juce::String currentKey;
        // Message thread only.
        std::shared_ptr<WaveformLoader::Job> load;
        double seenPosition = 0.0;
        UpdateIntervalEstimator intervals; // of the position changes the timer sees
        bool changedThisTick = false;
        // Atomic.
        std::atomic<double> playPosition { 0.0 };
    };

    void initialise() override {}
    void shutdown() override {}
    void timerCallback() override;
    /** Draws the strips into the bound frame buffer, whose colour is targetTexture when not 0. */
    void drawComposite (juce::uint32 targetTexture);
    void takeLoaded (DeckSlot& slot);
    /** Clears the component's own picture, after whatever the render sent. */
    void finishRender();
    bool positionsWantFrame (double nowMs);
    double intervalOf (int deckIndex) const { return slots[(size_t) deckIndex].intervals.getIntervalMs(); }

    std::array<DeckSlot, deckCount> slots;
    std::mutex slotLock;
    // Set by the video stream's thread when it wants the current picture; outlives the share that sets it.
    std::atomic<bool> streamWantsFrame { false };
    std::unique_ptr<juce::OpenGLShaderProgram> shaderProgram;
    juce::uint32 frameBuffer = 0;
    juce::uint32 frameTexture = 0;
    std::unique_ptr<TextureShare> share;
    std::vector<float> frameVertices; // render thread, reused every strip and frame
    std::vector<uint32_t> frameTexels;
    HelperThread envelopeHelper; // builds half of each envelope
    std::shared_ptr<WaveformLoader> loader = WaveformLoader::getShared();
    std::atomic<bool> publishPending { false }; // a drawn frame still waits for the render that publishes it
    std::atomic<bool> drawRequested { false };
    std::atomic<int> compositesPublished { 0 };

    std::atomic<uint64_t> changes { 0 }; // bumped by every change that needs a new frame
    uint64_t lastTriggeredChange = ~0ull;
    std::array<double, deckCount> lastPositions {};
    float lastZoom = 0.0f;
    bool lastEnabled = false;
    bool positionsPending = false;
    std::array<const DeckMotion*, deckCount> motions {};
    bool smoothScroll = false;
    double displayLatencyMs = 0.0;
    double lastDrawMs = 0.0;
    int pacerDeck = -1; // the moving deck whose updates pace the frames; -1 while none
    int fileReads = 0;
    std::atomic<int> framesRendered { 0 };
    std::atomic<int> framesPublished { 0 };
    std::atomic<int> compositesDrawn { 0 };
    std::atomic<int> envelopeStrips { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformCompositor)
};
