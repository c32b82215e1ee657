#include "app/MainComponent.h"
#include "platform/Typefaces.h"

#include "app/DeviceSettingsFile.h"
#include "feed/WaveformCache.h"
#include "outputs/PipeWireVideo.h"
#include "platform/StrictUtf8.h"
#include "display/ReducedRoundButtonLookAndFeel.h"
#include "Resources/Resources.h"

#include <cstdio>

namespace
{
const juce::Colour background { 0xff1e1e1e };
const juce::Colour zoomButtonColour { 0xff1f1f1f };
constexpr int initialWidth = 1200, initialHeight = 900;
constexpr int headerHeight = 56, buttonSize = 40, margin = 20, buttonGap = 8;
constexpr int settingsButtonFromRight = 60, panelWidth = 400, rowPadding = 10;
constexpr int compositorSize = 2; // on screen only so that its OpenGL context exists

/** Converts a text field for the panel and TouchEngine (one line, control characters replaced) only when
    its bytes changed since the last pass; true when they did. */
bool refresh (const std::string& bytes, std::string& seen, juce::String& text)
{
    if (bytes == seen)
        return false;
    seen = bytes;
    const auto shown = withControlCharactersReplaced (bytes);
    text = juce::String::fromUTF8 (shown.data(), (int) shown.size());
    return true;
}
} // namespace

MainComponent::MainComponent()
{
    juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypefaceName (uiTypefaceName());
    loadSettings (settings);

    // An empty or unreadable stored state opens the default output device.
    const auto savedState = juce::parseXML (settings.audioDevice);
    if (savedState == nullptr)
    {
        std::printf ("Errpr\n");
        std::fflush (stdout);
    }
    setAudioChannels (0, 2, savedState.get());

    settingsButton.onClick = [this] { openSettingsWindow(); };
    settingsButton.setIcon (juce::Drawable::createFromImageData (Resources::cogSvg, (size_t) Resources::cogSvgSize));
    settingsButton.repaint();
    addAndMakeVisible (settingsButton);

    for (auto* button : { &zoomInButton, &zoomOutButton })
    {
        button->setLookAndFeel (&ReducedRoundButtonLookAndFeel::getInstance());
        button->setColour (juce::TextButton::buttonColourId, zoomButtonColour);
        button->setColour (juce::TextButton::textColourOffId, juce::Colour (0xffffffff));
        addAndMakeVisible (button);
    }
    zoomInButton.onClick = [this] { setZoom (zoom * zoomStep); };
    zoomOutButton.onClick = [this] { setZoom (zoom / zoomStep); };
    addAndMakeVisible (feedStatus);

    for (int k = 0; k < deckCount; ++k)
    {
        auto& panel = minidecks[(size_t) k];
        panel = std::make_unique<MinideckComponent> ("Deck " + juce::String (k + 1), (uint8_t) (k + 1));
        panel->onLiveClicked = [this] (uint8_t deck)
        {
            liveDeck = deck;
            liveDeckChanged = true;
        };
        addAndMakeVisible (*panel);

        waveformViews[(size_t) k] = std::make_unique<WaveformComponent>();
        addAndMakeVisible (*waveformViews[(size_t) k]);
    }

    addAndMakeVisible (compositor);
    compositor.toBack();

    socketThread = std::make_unique<SocketThread> (settings, deckTable, metaTable);
    socketThread->onWaveformStored = [] {};
    feedStatus.getSnapshot = [this] { return socketThread->getStatusSnapshot(); };

    startTimer (timerIntervalMs);
    setSize (initialWidth, initialHeight);
    applySettings();
    setVisible (true);
}

MainComponent::~MainComponent()
{
    settingsWindow = nullptr;
    stopTimer();
    stopReceiver();
    shutdownAudio();
    for (auto* button : { &zoomInButton, &zoomOutButton })
        button->setLookAndFeel (nullptr);
}

void MainComponent::stopReceiver()
{
    if (socketThread->isThreadRunning())
    {
        socketThread->signalThreadShouldExit();
        socketThread->notify();
        socketThread->waitForThreadToExit (receiverStopTimeoutMs);
    }
}

void MainComponent::applySettings()
{
    stopReceiver();

    // A run that has not ended keeps reading its settings: they are replaced only once it has stopped,
    // and it is started again on the next apply.
    if (! socketThread->isThreadRunning())
    {
        socketThread->setSettings (settings);
        socketThread->startThread();
    }

    metronome.setGain (settings.mtGain);
    reconnectOsc();
    PipeWireVideo::setMediaClass (PipeWireVideo::mediaClassFromText (settings.pipeWireMediaClass));
    compositor.spoutEnabled = settings.syphonSpoutEnabled;
    std::array<const DeckMotion*, deckCount> deckMotions {};
    for (int k = 0; k < deckCount; ++k)
    {
        deckMotions[(size_t) k] = &motions[(size_t) k];
        waveformViews[(size_t) k]->setMotion (&motions[(size_t) k], settings.smoothScroll, settings.displayLatencyMs);
    }
    compositor.setMotion (deckMotions, settings.smoothScroll, settings.displayLatencyMs);
    // The file first: a new file while enabled loads at once, and switching on with a file loads it.
    touchEngine.setToxFile (settings.toxFile);
    touchEngine.setEnabled (settings.touchEngineEnabled);
}

void MainComponent::settingsChanged (const Settings& newSettings)
{
    settings = newSettings;
    saveSettings (settings, deviceManager);
    applySettings();
}

void MainComponent::reconnectOsc()
{
    if (oscSender.reconnectOsc (settings))
        forgetAnnouncedTitles();
}

void MainComponent::forgetAnnouncedTitles()
{
    for (auto& title : lastSentTitle)
        title.clear();
}

void MainComponent::openSettingsWindow()
{
    settingsWindow = std::make_unique<SettingsWindow> ("Settings", juce::Colour (0xff555555), juce::DocumentWindow::allButtons,
                                                       settings, deviceManager);
    settingsWindow->getContent().getTouchEngineStatus = [this] { return touchEngine.getStatus(); };
    settingsWindow->getContent().getReceiverSnapshot = [this] { return socketThread->getStatusSnapshot(); };
    settingsWindow->getContent().refreshInterfaces();
    settingsWindow->setVisible (true);
    settingsWindow->toFront (true);

    settingsWindow->onSettingsChanged = [this] (Settings changed) { settingsChanged (changed); };

    // The window is closed from inside its own close handling, so it is destroyed once that has
    // returned; the settings are applied right after.
    settingsWindow->onClose = [safeThis = juce::Component::SafePointer<MainComponent> (this)]
    {
        juce::MessageManager::callAsync ([safeThis]
                                         {
                                             if (safeThis == nullptr)
                                                 return;
                                             safeThis->settingsWindow = nullptr;
                                             safeThis->applySettings();
                                         });
    };
}

void MainComponent::setZoom (float newZoom)
{
    zoom = newZoom < minimumZoom ? minimumZoom : newZoom > maximumZoom ? maximumZoom : newZoom;
    for (auto& view : waveformViews)
        view->zoomFactor = zoom;
    compositor.zoomFactor = zoom;
}

void MainComponent::runTimerPass()
{
    if (liveDeckChanged.load())
    {
        for (int n = 1; n <= deckCount; ++n)
            minidecks[(size_t) n - 1]->setLive (n == liveDeck.load());
        liveDeckChanged.exchange (false);
    }

    // A target given by name connects once its lookup is done; the decks are announced to it then.
    if (oscSender.connectWhenResolved())
        forgetAnnouncedTitles();

    const int live = liveDeck.load();
    if (live >= 1 && live <= deckCount)
        liveBeat.exchange (deckTable->read (live - 1).beat);

    const double now = juce::Time::getMillisecondCounterHiRes();
    for (int k = 0; k < deckCount; ++k)
    {
        auto& view = views[(size_t) k];
        deckTable->read (k, view.deck);
        auto& motion = motions[(size_t) k];
        motion.update (view.deck.normalizedPosition, now);
        // With the offset at 0 this is the deck's position exactly; the smooth position is taken by the
        // views and the compositor at each of their own frames.
        const double shownPosition = motion.positionAt (now, false, settings.displayLatencyMs);
        metaTable->read (k, metaScratch);
        if (refresh (metaScratch.title, view.meta.title, view.title))
            view.key = waveformKey (view.meta.title);
        refresh (metaScratch.artist, view.meta.artist, view.artist);
        refresh (metaScratch.album, view.meta.album, view.album);

        // Kept whether or not OSC is connected: a title is announced once, on the pass that first sees
        // it; reconnecting forgets them all, so every loaded deck is announced again.
        if (view.title != lastSentTitle[(size_t) k])
        {
            lastSentTitle[(size_t) k] = view.title;
            oscSender.oscSend (k + 1, view.deck, metaScratch);
        }

        auto& waveform = *waveformViews[(size_t) k];
        waveform.loadWaveform (view.key, false);
        if (! settings.smoothScroll)
            waveform.playPosition = shownPosition;
        compositor.updateDeck (k, view.key, shownPosition);

        auto& panel = *minidecks[(size_t) k];
        panel.setTitle (view.title);
        panel.setArtist (view.artist);
        panel.setAlbum (view.album);
        panel.setBeat (view.deck.beat);

        auto& snapshot = snapshots[(size_t) k];
        snapshot.title = view.title;
        snapshot.artist = view.artist;
        snapshot.album = view.album;
        snapshot.bpm = view.deck.bpm;
        snapshot.normalizedPosition = motion.positionAt (now, settings.smoothScroll, settings.displayLatencyMs);
        snapshot.beat = view.deck.beat;
    }

    touchEngine.update (snapshots);
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (background);
}

void MainComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    const int header = juce::jmin (h, headerHeight);
    const int buttonY = header / 2 - buttonSize / 2;

    settingsButton.setBounds (w - settingsButtonFromRight, buttonY, buttonSize, buttonSize);
    zoomOutButton.setBounds (margin, buttonY, buttonSize, buttonSize);
    zoomInButton.setBounds (margin + buttonSize + buttonGap, buttonY, buttonSize, buttonSize);
    compositor.setBounds (0, 0, compositorSize, compositorSize);
    const int statusX = zoomInButton.getRight() + margin;
    feedStatus.setBounds (statusX, buttonY, juce::jmax (0, settingsButton.getX() - margin - statusX), buttonSize);

    auto body = juce::Rectangle<int> (margin, header + margin, juce::jmax (0, w - 2 * margin),
                                      juce::jmax (0, h - header - 2 * margin));
    const int rowHeight = body.getHeight() / deckCount;

    for (int k = 0; k < deckCount; ++k)
    {
        auto row = body.removeFromTop (rowHeight);
        auto strip = row.removeFromRight (juce::jmin (panelWidth, row.getWidth()));
        const auto shortened = [] (juce::Rectangle<int> r)
        { return juce::Rectangle<int> (r.getX(), r.getY() + rowPadding, r.getWidth(), juce::jmax (0, r.getHeight() - 2 * rowPadding)); };
        minidecks[(size_t) k]->setBounds (shortened (strip));
        waveformViews[(size_t) k]->setBounds (shortened (row));
    }
}

void MainComponent::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    metronome.prepareToPlay (samplesPerBlockExpected, sampleRate);
}

void MainComponent::releaseResources()
{
}

void MainComponent::getNextAudioBlock (const juce::AudioSourceChannelInfo& block)
{
    block.clearActiveBufferRegion();

    // A beat the server sends outside the bar (0, 5, ...) keeps the current one, so no click starts.
    const auto beat = liveBeat.load (std::memory_order_relaxed);
    if (beat >= Metronome::downbeat && beat <= Metronome::lastBeatOfBar)
        metronome.setBeat ((uint8_t) beat);

    metronome.render (block);
}
