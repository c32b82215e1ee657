#include "outputs/WaveformCompositor.h"

#include "display/WaveformGl.h"
#include "feed/WaveformCache.h"
#include "feed/WaveformVertices.h"
#include "outputs/SpoutTextureShare.h"

using namespace juce::gl;

namespace
{
const char* const vertexShader = "\n    attribute vec2 position;\n    attribute vec4 colour;\n    uniform   float uOffset;\n    uniform   float uHZoom;\n    varying   vec4 vColour;\n\n    void main()\n    {\n        float x = position.x - uOffset;\n        x *= uHZoom;\n        gl_Position = vec4(x, position.y, 0.0, 1.0);\n        vColour = colour;\n    }";
const char* const fragmentShader = "\n    varying vec4 vColour;\n    void main()\n    {\n        gl_FragColor = vec4(vColour.rgb, vColour.a);\n    }";

constexpr float verticalScale = 0.9f;
} // namespace

WaveformCompositor::WaveformCompositor (const juce::String& name) : senderName (name)
{
    // Paced by the timer and drawn only on change, like the waveform views; nothing is painted in 2D.
    openGLContext.setContinuousRepainting (false);
    openGLContext.setComponentPaintingEnabled (false);
    openGLContext.setSwapInterval (1);
    startTimer (framePeriodMs);
}

WaveformCompositor::~WaveformCompositor()
{
    stopTimer();
    shutdownOpenGL();
}

void WaveformCompositor::updateDeck (int deckIndex, const juce::String& key, double playPosition)
{
    if ((unsigned int) deckIndex >= (unsigned int) deckCount)
        return;

    auto& slot = slots[(size_t) deckIndex];
    slot.playPosition = playPosition;

    {
        const std::lock_guard<std::mutex> hold (slotLock);
        // hasData is the render thread's; a key once uploaded stays current, so the key alone decides.
        if (key == slot.currentKey && (slot.uploadPending || ! slot.pendingVertices.empty()))
            return;
    }

    // Read outside the lock; a failed read leaves the slot showing its previous waveform.
    WaveformVertices read;
    ++fileReads;
    if (! readWaveformFile (key, read, verticalScale))
        return;

    {
        const std::lock_guard<std::mutex> hold (slotLock);
        slot.pendingVertices = std::move (read.vertices);
        slot.pendingPointCount = read.pointCount;
        slot.uploadPending = true;
        slot.currentKey = key;
    }
    changes.fetch_add (1);
}

void WaveformCompositor::timerCallback()
{
    bool changed = changes.load() != lastTriggeredChange || zoomFactor.load() != lastZoom || spoutEnabled.load() != lastEnabled;
    for (int k = 0; k < deckCount; ++k)
        changed = changed || slots[(size_t) k].playPosition.load() != lastPositions[(size_t) k];
    if (! changed)
        return;

    lastTriggeredChange = changes.load();
    lastZoom = zoomFactor.load();
    lastEnabled = spoutEnabled.load();
    for (int k = 0; k < deckCount; ++k)
        lastPositions[(size_t) k] = slots[(size_t) k].playPosition.load();
    openGLContext.triggerRepaint();
}

void WaveformCompositor::newOpenGLContextCreated()
{
    shaderProgram = WaveformGl::createProgram (openGLContext, vertexShader, fragmentShader);
    glEnable (GL_MULTISAMPLE);
    glEnable (GL_LINE_SMOOTH);
    glHint (GL_LINE_SMOOTH_HINT, GL_NICEST);

    for (auto& slot : slots)
    {
        glGenBuffers (1, &slot.vertexBuffer);
        const std::lock_guard<std::mutex> hold (slotLock);
        if (slot.hasData || ! slot.pendingVertices.empty())
            slot.uploadPending = true;
    }
}

void WaveformCompositor::openGLContextClosing()
{
    for (auto& slot : slots)
    {
        if (slot.vertexBuffer != 0)
            glDeleteBuffers (1, &slot.vertexBuffer);
        slot.vertexBuffer = 0;
        slot.hasData = false;
    }
    if (frameTexture != 0)
        glDeleteTextures (1, &frameTexture);
    if (frameBuffer != 0)
        glDeleteFramebuffers (1, &frameBuffer);
    frameTexture = frameBuffer = 0;
    shaderProgram.reset();
    share.reset();
}

void WaveformCompositor::render()
{
    if (shaderProgram == nullptr)
        return;

    {
        const std::lock_guard<std::mutex> hold (slotLock);
        for (auto& slot : slots)
        {
            if (! slot.uploadPending || slot.vertexBuffer == 0)
                continue;
            glBindBuffer (GL_ARRAY_BUFFER, slot.vertexBuffer);
            glBufferData (GL_ARRAY_BUFFER, (GLsizeiptr) (slot.pendingVertices.size() * sizeof (float)),
                          slot.pendingVertices.data(), GL_STATIC_DRAW);
            glBindBuffer (GL_ARRAY_BUFFER, 0);
            slot.vertexCount = (int32_t) (slot.pendingVertices.size() / WaveformVertices::floatsPerVertex);
            slot.pointCount = slot.pendingPointCount;
            slot.hasData = slot.vertexCount > 0;
            slot.uploadPending = false;
        }
    }

    if (spoutEnabled.load())
    {
        if (share == nullptr)
            share = std::make_unique<SpoutTextureShare> (senderName);

        if (share->hasOwnTarget())
        {
            if (share->beginFrame (frameWidth, frameHeight))
            {
                drawComposite();
                share->endFrame();
            }
        }
        else
        {
            if (frameBuffer == 0)
            {
                glGenTextures (1, &frameTexture);
                glBindTexture (GL_TEXTURE_2D, frameTexture);
                glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, frameWidth, frameHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
                glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
                glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
                glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
                glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
                glBindTexture (GL_TEXTURE_2D, 0);
                glGenFramebuffers (1, &frameBuffer);
                glBindFramebuffer (GL_FRAMEBUFFER, frameBuffer);
                glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, frameTexture, 0);
            }
            glBindFramebuffer (GL_FRAMEBUFFER, frameBuffer);
            drawComposite();
            glBindFramebuffer (GL_FRAMEBUFFER, 0);
            if (share->sendTexture (frameTexture, frameWidth, frameHeight))
                framesPublished.fetch_add (1);
        }
    }
    else if (share != nullptr)
    {
        share.reset();
    }

    glBindFramebuffer (GL_FRAMEBUFFER, 0);
    const auto scale = openGLContext.getRenderingScale();
    glViewport (0, 0, juce::jmax (juce::roundToInt (scale * getWidth()), 1), juce::jmax (juce::roundToInt (scale * getHeight()), 1));
    juce::OpenGLHelpers::clear (juce::Colour (0xff000000));
    framesRendered.fetch_add (1);
}

void WaveformCompositor::drawComposite()
{
    glViewport (0, 0, frameWidth, frameHeight);
    juce::OpenGLHelpers::clear (juce::Colour (0x00000000));

    for (int k = 1; k <= deckCount; ++k)
    {
        auto& slot = slots[(size_t) k - 1];
        glViewport (0, firstStripY - stripPitch * (k - 1), frameWidth, stripHeight);
        shaderProgram->use();
        if (! slot.hasData || slot.vertexCount <= 0 || slot.pointCount <= 1)
            continue;

        WaveformGl::setUniform (*shaderProgram, "uOffset", 2.0f * (float) slot.playPosition.load() - 1.0f);
        WaveformGl::setUniform (*shaderProgram, "uHZoom", zoomFactor.load() * baseZoom);
        glLineWidth (1.0f);
        WaveformGl::bindVertices (slot.vertexBuffer);
        // Only what can reach the strip, as the waveform views do: the same pixels for far less work.
        const auto points = WaveformGl::visiblePoints (slot.pointCount, slot.playPosition.load(), zoomFactor.load(), baseZoom, frameWidth);
        glDrawArrays (GL_LINES, points.getStart() * 2, points.getLength() * 2);
        glBindBuffer (GL_ARRAY_BUFFER, 0);
    }
}
