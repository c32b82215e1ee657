#pragma once

#include "app/Metronome.h"
#include "app/Settings.h"
#include "display/FeedStatusComponent.h"
#include "display/IconButton.h"
#include "display/MinideckComponent.h"
#include "display/WaveformComponent.h"
#include "feed/DeckTable.h"
#include "feed/SocketThread.h"
#include "outputs/OscOutput.h"
#include "outputs/TouchEngineBridge.h"
#include "outputs/WaveformCompositor.h"
#include "settings/SettingsWindow.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <atomic>
#include <memory>

/** The window's content and the owner of everything: settings, receiver and deck tables, deck panels,
    waveform views, the header buttons, the metronome with the audio device and the outputs. Its timer pass
    (every 14 ms, message thread) hands the deck tables to the panels, views and outputs, and the live
    deck's beat to the audio callback. */
class MainComponent final : public juce::AudioAppComponent, private juce::Timer
{
public:
    static constexpr int timerIntervalMs = 14;
    static constexpr int receiverStopTimeoutMs = 1000;
    static constexpr float zoomStep = 1.25f;
    static constexpr float minimumZoom = 0.25f;
    static constexpr float maximumZoom = 8.0f;
    static constexpr int deckCount = DeckTable<Deck>::deckCount;

    MainComponent();
    ~MainComponent() override;

    /** Restarts the receiver with the current settings and hands them to the metronome and the outputs. */
    void applySettings();

    /** A whole new settings record from the settings window: kept, saved with the audio device's state,
        and applied. */
    void settingsChanged (const Settings& newSettings);

    /** The settings button's click: opens a fresh settings window, replacing one already open. */
    void openSettingsWindow();

    /** One timer pass; the timer calls it every 14 ms. */
    void runTimerPass();

    float getZoom() const { return zoom; }
    const Settings& getSettings() const { return settings; }
    const DeckMotion& getMotion (int index) const { return motions[(size_t) index]; }
    const SocketThread& getReceiver() const { return *socketThread; }
    int getLiveDeck() const { return liveDeck.load(); }
    MinideckComponent& getMinideck (int index) { return *minidecks[(size_t) index]; }
    WaveformComponent& getWaveformView (int index) { return *waveformViews[(size_t) index]; }
    WaveformCompositor& getCompositor() { return compositor; }
    SettingsWindow* getSettingsWindow() { return settingsWindow.get(); }
    IconButton& getSettingsButton() { return settingsButton; }
    /** The TouchEngine output's status text, for the settings window. */
    juce::String getTouchEngineStatus() const { return touchEngine.getStatus(); }
    juce::TextButton& getZoomInButton() { return zoomInButton; }
    juce::TextButton& getZoomOutButton() { return zoomOutButton; }
    FeedStatusComponent& getFeedStatus() { return feedStatus; }

    void paint (juce::Graphics&) override;
    void resized() override;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo&) override;

private:
    void timerCallback() override { runTimerPass(); }
    void setZoom (float newZoom);
    void stopReceiver();
    void reconnectOsc();
    void forgetAnnouncedTitles();

    IconButton settingsButton;
    juce::TextButton zoomInButton { "+" };
    juce::TextButton zoomOutButton { "-" };
    FeedStatusComponent feedStatus; // the header's status line, between the zoom buttons and the cog
    float zoom = 1.0f;
    std::array<std::unique_ptr<MinideckComponent>, deckCount> minidecks;
    std::array<std::unique_ptr<WaveformComponent>, deckCount> waveformViews;
    WaveformCompositor compositor;
    TouchEngineBridge touchEngine;
    std::unique_ptr<SettingsWindow> settingsWindow;
    SharedDeckTable<Deck> deckTable = std::make_shared<DeckTable<Deck>>();
    SharedDeckTable<Meta> metaTable = std::make_shared<DeckTable<Meta>>();
    Settings settings;
    Metronome metronome;
    OscOutput oscSender;
    std::array<juce::String, deckCount> lastSentTitle; // per deck, the title OSC was last told about
    std::unique_ptr<SocketThread> socketThread;
    std::atomic<int32_t> liveBeat { 0 }; // the live deck's beat, from the timer pass to the audio callback
    std::atomic<int32_t> liveDeck { 0 };
    std::atomic<bool> liveDeckChanged { false };

    /** The timer pass's copies of the tables, and the texts and waveform key derived from them; they are
        derived again only when their bytes change, which gives the same results as every pass. */
    struct DeckView
    {
        Deck deck;
        Meta meta;
        juce::String title, artist, album, key;
    };
    std::array<DeckView, deckCount> views;
    static_assert (TouchEngineBridge::deckCount == deckCount);
    std::array<DeckSnapshot, deckCount> snapshots;
    // Each deck's measured motion, for smooth scrolling and the display latency offset.
    std::array<DeckMotion, deckCount> motions;
    Meta metaScratch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
