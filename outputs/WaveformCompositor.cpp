#include "outputs/WaveformCompositor.h"

#include "display/WaveformGl.h"
#include "feed/WaveformCache.h"
#include "outputs/SpoutTextureShare.h"

using namespace juce::gl;

namespace
{
constexpr double clearlyFaster = 0.75;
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
    if (! (smoothScroll && motions[(size_t) deckIndex] != nullptr))
        slot.playPosition = playPosition;

    bool emptied = false;
    {
        const std::lock_guard<std::mutex> hold (slotLock);
        // The deck's waveform is already here.
        if (key == slot.currentKey && slot.pending != nullptr)
            return;

        // Another track: its strip stays empty until its own waveform is there, rather than showing the
        // last track's waveform at the new track's positions.
        if (key != slot.currentKey)
        {
            slot.currentKey = key;
            emptied = slot.pending != nullptr;
            slot.pending = nullptr;
            slot.uploadPending = slot.uploadPending || emptied;
        }
    }
    if (emptied)
        changes.fetch_add (1);

    // A read of this key under way: taken once it has finished.
    if (slot.load != nullptr && slot.load->key == key)
    {
        if (slot.load->finished.load())
            takeLoaded (slot);
        return;
    }

    // A failed or unfinished read leaves the strip empty; the next update reads again.
    ++fileReads;
    slot.load = loader->load (key, true);
    if (slot.load != nullptr && slot.load->finished.load())
        takeLoaded (slot);
}

void WaveformCompositor::takeLoaded (DeckSlot& slot)
{
    const auto job = std::move (slot.load);
    slot.load = nullptr;
    if (job->result == nullptr)
        return;

    {
        const std::lock_guard<std::mutex> hold (slotLock);
        slot.pending = job->result;
        slot.uploadPending = true;
        slot.currentKey = job->key;
    }
    changes.fetch_add (1);
}

bool WaveformCompositor::positionsWantFrame (double nowMs)
{
    // Each deck's update interval is measured from the ticks that see its position change; the moving
    // deck with the shortest one paces the frames, so that positions arriving between two of its
    // updates are drawn together with its next one.
    int fastest = -1;
    std::array<bool, deckCount> moving {};
    for (int k = 0; k < deckCount; ++k)
    {
        auto& slot = slots[(size_t) k];
        const double position = slot.playPosition.load();
        slot.changedThisTick = position != slot.seenPosition;
        if (slot.changedThisTick)
        {
            slot.intervals.update (nowMs);
            slot.seenPosition = position;
            positionsPending = true;
        }

        // A deck that has stopped no longer paces frames.
        moving[(size_t) k] = slot.intervals.isUpdating (nowMs);
        if (moving[(size_t) k] && (fastest < 0 || intervalOf (k) < intervalOf (fastest)))
            fastest = k;
    }

    // Decks at the same rate measure nearly the same interval: the pacer changes only when it stops or
    // another is clearly faster, since every change of pacer can cost an extra frame.
    if (pacerDeck < 0 || ! moving[(size_t) pacerDeck]
        || (fastest >= 0 && intervalOf (fastest) < clearlyFaster * intervalOf (pacerDeck)))
        pacerDeck = fastest;
    const int pacer = pacerDeck;

    if (! positionsPending)
        return false;
    // Without a measured pace (a deck just started or moved once), a change is drawn at once.
    return pacer < 0 || slots[(size_t) pacer].changedThisTick
           || nowMs - lastDrawMs >= slots[(size_t) pacer].intervals.stoppedAfterMs();
}

void WaveformCompositor::setMotion (const std::array<const DeckMotion*, deckCount>& newMotions, bool smooth, double latencyMs)
{
    motions = newMotions;
    smoothScroll = smooth;
    displayLatencyMs = latencyMs;
}

void WaveformCompositor::timerCallback()
{
    const double now = juce::Time::getMillisecondCounterHiRes();
    if (smoothScroll)
        for (int k = 0; k < deckCount; ++k)
            if (const auto* motion = motions[(size_t) k])
                slots[(size_t) k].playPosition = motion->positionAt (now, true, displayLatencyMs);
    const bool positionsChanged = positionsWantFrame (now);
    const bool changed = positionsChanged || changes.load() != lastTriggeredChange || zoomFactor.load() != lastZoom
                         || spoutEnabled.load() != lastEnabled;
    if (! changed)
    {
        // Nothing to draw, but a consumer just linked or the stream has gone without a frame for a while.
        if (streamWantsFrame.load())
            openGLContext.triggerRepaint();
        return;
    }

    lastTriggeredChange = changes.load();
    lastZoom = zoomFactor.load();
    lastEnabled = spoutEnabled.load();
    positionsPending = false;
    lastDrawMs = now;
    requestFrame();
}

void WaveformCompositor::newOpenGLContextCreated()
{
    shaderProgram = WaveformGl::createProgram (openGLContext);
    glEnable (GL_MULTISAMPLE);
    glEnable (GL_LINE_SMOOTH);
    glHint (GL_LINE_SMOOTH_HINT, GL_NICEST);

    for (auto& slot : slots)
    {
        glGenBuffers (1, &slot.vertexBuffer);
        slot.envelopeTexture.create();
        const std::lock_guard<std::mutex> hold (slotLock);
        if (slot.drawn != nullptr || slot.pending != nullptr)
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
        slot.envelopeTexture.release();
    }
    if (frameTexture != 0)
        glDeleteTextures (1, &frameTexture);
    if (frameBuffer != 0)
        glDeleteFramebuffers (1, &frameBuffer);
    frameTexture = frameBuffer = 0;
    shaderProgram.reset();
    share.reset();
    publishPending = false;
    streamWantsFrame = false; // the stream went with the share
}

void WaveformCompositor::requestFrame()
{
    drawRequested = true;
    openGLContext.triggerRepaint();
}

void WaveformCompositor::render()
{
    // Any send below or in drawFrame gives the stream the current picture; without a program there is none.
    const bool streamAsked = streamWantsFrame.exchange (false);
    if (shaderProgram == nullptr)
        return;

    const bool resendable = ! drawRequested.exchange (false) && spoutEnabled.load() && share != nullptr
                            && ! share->hasOwnTarget() && frameTexture != 0;

    // A render asked for only to publish the frame drawn last: the texture is unchanged, so it is
    // sent again, which publishes its read-back.
    if (resendable && publishPending.exchange (false))
    {
        if (share->sendTexture (frameTexture, frameWidth, frameHeight))
            framesPublished.fetch_add (1);
        compositesPublished = compositesDrawn.load();
        finishRender();
        return;
    }
    // Only the stream asked: the shared picture has this frame already, so only the stream reads it back.
    if (resendable && streamAsked)
    {
        share->resendToStreams (frameTexture, frameWidth, frameHeight);
        finishRender();
        return;
    }
    drawFrame();
}

void WaveformCompositor::drawFrame()
{
    if (shaderProgram == nullptr)
        return;

    {
        // The waveforms stay on the CPU side: taking one is a pointer swap.
        const std::lock_guard<std::mutex> hold (slotLock);
        for (auto& slot : slots)
        {
            if (! slot.uploadPending || slot.vertexBuffer == 0)
                continue;
            slot.drawn = slot.pending;
            slot.uploadPending = false;
        }
    }

    if (spoutEnabled.load())
    {
        if (share == nullptr)
            share = std::make_unique<SpoutTextureShare> (senderName, &streamWantsFrame);

        if (share->hasOwnTarget())
        {
            if (share->beginFrame (frameWidth, frameHeight))
            {
                drawComposite (0);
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
            drawComposite (frameTexture);
            glBindFramebuffer (GL_FRAMEBUFFER, 0);
            if (share->sendTexture (frameTexture, frameWidth, frameHeight))
                framesPublished.fetch_add (1);
            // The read-back of this frame is published by the next send: ask for it now rather than
            // with the next change, which may never come.
            publishPending = true;
            openGLContext.triggerRepaint();
        }
    }
    else if (share != nullptr)
    {
        share.reset();
    }
    finishRender();
}

void WaveformCompositor::finishRender()
{
    glBindFramebuffer (GL_FRAMEBUFFER, 0);
    const auto scale = openGLContext.getRenderingScale();
    glViewport (0, 0, juce::jmax (juce::roundToInt (scale * getWidth()), 1), juce::jmax (juce::roundToInt (scale * getHeight()), 1));
    juce::OpenGLHelpers::clear (juce::Colour (0xff000000));
    framesRendered.fetch_add (1);
}

void WaveformCompositor::drawComposite (juce::uint32 targetTexture)
{
    glViewport (0, 0, frameWidth, frameHeight);
    juce::OpenGLHelpers::clear (juce::Colour (0x00000000));
    compositesDrawn.fetch_add (1);

    for (int k = 1; k <= deckCount; ++k)
    {
        auto& slot = slots[(size_t) k - 1];
        glViewport (0, firstStripY - stripPitch * (k - 1), frameWidth, stripHeight);
        shaderProgram->use();
        if (slot.drawn == nullptr || slot.drawn->getPointCount() <= 1)
            continue;

        // The offset and zoom as the shader takes them (32-bit floats), so that the vertices built for
        // the strip land on the pixels of the whole track.
        const float uOffset = 2.0f * (float) slot.playPosition.load() - 1.0f;
        const float uHZoom = zoomFactor.load() * baseZoom;
        const auto format = targetTexture != 0 ? WaveformData::TexelFormat {} : slot.envelopeTexture.texelFormat();
        const auto frame = slot.drawn->buildFrame (uOffset, uHZoom, frameWidth, stripHeight, 1.0f, levelOfDetail.load(),
                                                   frameVertices, frameTexels, format, &envelopeHelper);
        if (frame.envelope)
        {
            envelopeStrips.fetch_add (1);
            // The strip holds nothing else, on a transparent background: a copy gives the same picture,
            // straight into the frame's texture when it is drawn into that.
            const int y = firstStripY - stripPitch * (k - 1);
            if (targetTexture != 0)
                WaveformGl::uploadEnvelope (targetTexture, frameTexels.data(), frameWidth, frame.firstRow, frame.lastRow, 0, y);
            else
                slot.envelopeTexture.copy (frameTexels.data(), frameWidth, stripHeight, frame.firstRow, frame.lastRow, 0, y);
        }
        else if (frame.vertexCount > 0)
        {
            WaveformGl::setPlacement (*shaderProgram, uOffset, uHZoom);
            WaveformGl::drawLines (slot.vertexBuffer, frameVertices.data(), frame.vertexCount, 1.0f);
        }
    }
}
