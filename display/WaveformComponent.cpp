#include "display/WaveformComponent.h"

#include "display/WaveformGl.h"
#include "feed/WaveformCache.h"

#include <cmath>
#include <cstdio>

using namespace juce::gl;

namespace
{
using WaveformGl::colourAttribute;
using WaveformGl::positionAttribute;
const juce::Colour centreLineColour = juce::Colour::fromFloatRGBA (0.1f, 0.1f, 0.3f, 0.2f);
constexpr float centreLineWidth = 1.0f, playheadWidth = 1.5f;
} // namespace

WaveformComponent::WaveformComponent()
{
    // Paced by the timer below instead of drawing continuously.
    openGLContext.setContinuousRepainting (false);
    openGLContext.setSwapInterval (1);
    // Nothing is painted through the 2D graphics, so no component image needs compositing each frame.
    openGLContext.setComponentPaintingEnabled (false);
    startTimer (framePeriodMs);
}

WaveformComponent::~WaveformComponent()
{
    stopTimer();
    shutdownOpenGL();
}

bool WaveformComponent::isLoaded() const
{
    const juce::SpinLock::ScopedLockType hold (geometryLock);
    return geometry != nullptr;
}

bool WaveformComponent::loadWaveform (const juce::String& key, bool force)
{
    if (! force && key == currentKey && isLoaded())
        return true;

    // A read of this key under way: nothing to do until it has finished.
    if (! force && pendingLoad != nullptr && pendingLoad->key == key)
        return pendingLoad->finished.load() && finishLoad();

    // Hiding a shown waveform needs a new frame; a deck that stays empty (tried again every pass) must
    // not ask for one each time.
    {
        const juce::SpinLock::ScopedLockType hold (geometryLock);
        if (geometry != nullptr)
        {
            geometry.reset();
            ++geometryGeneration;
        }
    }

    ++fileReads;
    pendingLoad = loader->load (key, ! force);
    return pendingLoad != nullptr && pendingLoad->finished.load() && finishLoad();
}

bool WaveformComponent::finishLoad()
{
    const auto job = std::move (pendingLoad);
    pendingLoad = nullptr;
    if (job->result == nullptr)
        return false;

    {
        const juce::SpinLock::ScopedLockType hold (geometryLock);
        geometry = job->result;
        ++geometryGeneration;
    }
    currentKey = job->key;
    repaint();
    return true;
}

void WaveformComponent::setMotion (const DeckMotion* newMotion, bool smooth, double latencyMs)
{
    motion = newMotion;
    smoothScroll = smooth;
    displayLatencyMs = latencyMs;
}

void WaveformComponent::timerCallback()
{
    if (smoothScroll && motion != nullptr)
        playPosition = motion->positionAt (juce::Time::getMillisecondCounterHiRes(), true, displayLatencyMs);

    // A frame is drawn only when it would differ from the last one: the position changes at the rate
    // the deck server sends it, and a stopped deck needs no frames at all.
    uint64_t generation;
    {
        const juce::SpinLock::ScopedLockType hold (geometryLock);
        generation = geometryGeneration;
    }
    const FrameState state { playPosition.load(), zoomFactor.load(), generation };
    if (state == lastTriggered)
        return;
    lastTriggered = state;
    openGLContext.triggerRepaint();
}

void WaveformComponent::newOpenGLContextCreated()
{
    shaderProgram = WaveformGl::createProgram (openGLContext);
    glEnable (GL_MULTISAMPLE);
    glEnable (GL_LINE_SMOOTH);
    glHint (GL_LINE_SMOOTH_HINT, GL_NICEST);
    glGenBuffers (1, &vertexBuffer);
    glEnable (GL_FRAMEBUFFER_SRGB);
    envelopeTexture.create();
    // Frames always go to the window, whose layout the context keeps.
    envelopeFormat = envelopeTexture.texelFormat();
    uploadedGeneration = 0;
}

void WaveformComponent::openGLContextClosing()
{
    glDeleteBuffers (1, &vertexBuffer);
    vertexBuffer = 0;
    shaderProgram.reset();
    envelopeTexture.release();
}

void WaveformComponent::drawLine (const float* twoVertices, juce::Colour colour, float width)
{
    shaderProgram->use();
    WaveformGl::setPlacement (*shaderProgram, 0.0f, 1.0f);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
    glDisableVertexAttribArray (colourAttribute);
    glVertexAttrib4f (colourAttribute, colour.getFloatRed(), colour.getFloatGreen(), colour.getFloatBlue(), colour.getFloatAlpha());
    glEnableVertexAttribArray (positionAttribute);
    glVertexAttribPointer (positionAttribute, 2, GL_FLOAT, GL_FALSE, 0, twoVertices);
    glLineWidth (width);
    glDrawArrays (GL_LINES, 0, 2);
    glDisableVertexAttribArray (positionAttribute);
    glEnableVertexAttribArray (colourAttribute);
}

void WaveformComponent::render()
{
    if (vertexBuffer == 0)
        return;

    // The frame buffer is in physical pixels: on a scaled desktop a view is larger than its size in
    // component units.
    const auto scale = openGLContext.getRenderingScale();
    const int w = juce::jmax (0, juce::roundToInt (scale * getWidth()));
    const int h = juce::jmax (0, juce::roundToInt (scale * getHeight()));
    glViewport (0, 0, w, h);
    juce::OpenGLHelpers::clear (juce::Colour (0xff000000));
    framesRendered.fetch_add (1);

    std::shared_ptr<const WaveformData> current;
    uint64_t generation = 0;
    {
        const juce::SpinLock::ScopedLockType hold (geometryLock);
        current = geometry;
        generation = geometryGeneration;
    }
    if (current == nullptr || shaderProgram == nullptr)
        return;

    const int n = current->getPointCount();
    if (generation != uploadedGeneration)
    {
        // Vertices are built per frame now; the line still tells when a new waveform starts to show.
        std::printf ("Uploaded %zu vertices to VBO\n", (size_t) n * 2);
        std::fflush (stdout);
        uploadedGeneration = generation;
        uploads.fetch_add (1);
    }

    const double position = playPosition.load();
    const float zoom = zoomFactor.load();
    const float offset = (float) ((n - 1) * position) / (float) (n - 1) * 2.0f;
    const float lineWidth = std::max (1.0f, zoom);

    const float centreLine[] = { -1.0f, 0.0f, 1.0f, 0.0f };
    drawLine (centreLine, centreLineColour, centreLineWidth);

    // The offset and zoom as the shader applies them, in 32-bit floats, so that the frame's vertices
    // land on the same pixels as the whole track's would.
    const float uOffset = offset - 1.0f, uHZoom = baseZoom * zoom;
    const auto frame = current->buildFrame (uOffset, uHZoom, w, h, lineWidth, levelOfDetail.load(), frameVertices, frameTexels,
                                            envelopeFormat, &envelopeHelper);
    if (frame.envelope)
    {
        envelopeFrames.fetch_add (1);
        envelopeTexture.copy (frameTexels.data(), w, h, frame.firstRow, frame.lastRow, 0, 0);
        // The copy put its transparent texels over the centre line too: drawn again only where the
        // frame buffer is transparent, it shows there as before, and where it shows already it blends
        // with itself to the same colour.
        glEnable (GL_BLEND);
        glBlendFunc (GL_ONE_MINUS_DST_ALPHA, GL_DST_ALPHA);
        drawLine (centreLine, centreLineColour, centreLineWidth);
        glDisable (GL_BLEND);
    }
    else if (frame.vertexCount > 0)
    {
        shaderProgram->use();
        WaveformGl::setPlacement (*shaderProgram, uOffset, uHZoom);
        WaveformGl::drawLines (vertexBuffer, frameVertices.data(), frame.vertexCount, lineWidth);
    }

    const float playhead[] = { 0.0f, -1.0f, 0.0f, 1.0f };
    drawLine (playhead, juce::Colours::white, playheadWidth);
    glLineWidth (1.0f);
}
