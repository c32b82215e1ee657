#pragma once

#include "feed/WaveformVertices.h"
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

    The message thread reads cache files and moves finished vertex lists into the slots under slotLock;
    the render thread uploads them under the same lock and draws. Frames are paced by a 16 ms timer and
    drawn only when something changed, as the waveform views are. */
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

    /** Hands a deck (index 0 to 3) its key and play position; reads the file only for a new key. */
    void updateDeck (int deckIndex, const juce::String& key, double playPosition);

    std::atomic<bool> spoutEnabled { true };
    std::atomic<float> zoomFactor { 1.0f };
    const juce::String senderName;
    static constexpr float baseZoom = 50.0f;

    /** Frames drawn and published so far, and file reads by updateDeck (diagnostics and tests). */
    int getFramesRendered() const { return framesRendered.load(); }
    int getFramesPublished() const { return framesPublished.load(); }
    int getFileReads() const { return fileReads; }

    void paint (juce::Graphics&) override {}
    void newOpenGLContextCreated() override;
    void openGLContextClosing() override;
    void render() override;

private:
    struct DeckSlot
    {
        // Render thread only.
        juce::uint32 vertexBuffer = 0;
        int32_t vertexCount = 0;
        int32_t pointCount = 0;
        bool hasData = false;
        // Under slotLock.
        std::vector<float, UninitialisedAllocator<float>> pendingVertices;
        int32_t pendingPointCount = 0;
        bool uploadPending = false;
        juce::String currentKey;
        // Atomic.
        std::atomic<double> playPosition { 0.0 };
    };

    void initialise() override {}
    void shutdown() override {}
    void timerCallback() override;
    void drawComposite();

    std::array<DeckSlot, deckCount> slots;
    std::mutex slotLock;
    std::unique_ptr<juce::OpenGLShaderProgram> shaderProgram;
    juce::uint32 frameBuffer = 0;
    juce::uint32 frameTexture = 0;
    std::unique_ptr<TextureShare> share;

    std::atomic<uint64_t> changes { 0 }; // bumped by every change that needs a new frame
    uint64_t lastTriggeredChange = ~0ull;
    std::array<double, deckCount> lastPositions {};
    float lastZoom = 0.0f;
    bool lastEnabled = false;
    int fileReads = 0;
    std::atomic<int> framesRendered { 0 };
    std::atomic<int> framesPublished { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformCompositor)
};
