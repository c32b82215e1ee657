#pragma once

#include "app/Settings.h"
#include "feed/ReceiverCounters.h"
#include "platform/InterfaceAddresses.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The settings window's content: a sidebar of five pages whose controls edit every setting. Each change
    hands a whole new Settings record up; the audio interface and output channels are applied to the
    device manager directly. Message thread only. */
class SettingsWindowComponent final : public juce::Component, private juce::Timer
{
public:
    static constexpr int pageCount = 5;
    static constexpr int statusIntervalMs = 250;

    SettingsWindowComponent (const Settings& settings, juce::AudioDeviceManager& deviceManager);
    ~SettingsWindowComponent() override;

    std::function<void (Settings)> onSettingsChanged;
    std::function<juce::String()> getTouchEngineStatus;
    /** The receiver's counters, for marking the interface the datagrams arrive on; set by the owner. */
    std::function<ReceiverSnapshot()> getReceiverSnapshot;
    /** This machine's interface addresses (replaceable for tests). */
    std::function<std::vector<InterfaceAddress>()> getInterfaces = listInterfaceAddresses;

    /** Lists the interfaces again, marks where the datagrams arrive and checks the listen address. */
    void refreshInterfaces();

    void selectPage (int page);
    int getCurrentPage() const { return currentPage; }

    /** The low 16 bits of the text's leading decimal integer (0 when there is none). */
    static uint16_t portFromText (const juce::String& text);
    /** A double in general format with six significant digits (1.0 shows as 1). */
    static juce::String gainToText (double gain);

    void paint (juce::Graphics&) override;
    void resized() override;

    // The controls, reachable for the owner's tests.
    juce::Label ipLabel { "IP Address", "KSX Listen IP" };
    juce::ComboBox addressBox;
    juce::Label portLabel { "Port", "KSX Listen Port" };
    juce::TextEditor portEditor;
    juce::ToggleButton multicastToggle { "Multicast Listen" };
    juce::Label interfacesLabel { "Interfaces", "Interfaces of this machine" };
    juce::Label interfacesList; // one line per address: name and address, the arrival one marked
    juce::Label listenWarning;  // shown when the listen address in use is none of them

    juce::Label audioHeader { "Audio Interface", "Audio Interface" };
    juce::ComboBox audioInterfaceBox;
    juce::Label outputsLabel { "Outputs", "Outputs" };
    juce::OwnedArray<juce::TextButton> outputToggles;
    juce::Label gainLabel { "Metronome Gain", "Metronome Gain" };
    juce::TextEditor gainEditor;

    juce::Label oscHeader { "OSC Output", "OSC Output" };
    juce::ToggleButton sendOscToggle { "Send OSC on track load" };
    juce::Label oscAddressLabel { "OSC Adapter / IP", "OSC Adapter / IP" };
    juce::ComboBox oscAddressBox;
    juce::Label oscPortLabel { "OSC Port", "OSC Port" };
    juce::TextEditor oscPortEditor;

    juce::Label videoHeader { "Video Output", "Video Output" };
    juce::ToggleButton spoutToggle { "Publish waveforms via Spout (1080p)" };
    juce::Label pipeWireStateLabel { "PipeWire state" };
    juce::ToggleButton smoothScrollToggle { "Smooth scrolling between position updates" };
    juce::Label latencyLabel { "Display latency offset (ms, -500 to 500)", "Display latency offset (ms, -500 to 500)" };
    juce::TextEditor latencyEditor;

    juce::Label touchEngineHeader { "TouchEngine", "TouchEngine" };
    juce::ToggleButton touchEngineToggle { "Send deck data to TouchEngine (.tox)" };
    juce::TextButton browseButton { "Browse .tox" };
    juce::Label toxPathLabel;
    juce::Label statusLabel;

    juce::OwnedArray<juce::TextButton> sidebarButtons;
    juce::Label footerLabel;

private:
    void timerCallback() override;
    void pushSettings();
    void populateAudioDevices();
    void selectOutputDevice (const juce::String& name);
    void rebuildOutputToggles();
    void applyOutputChannels();
    void updatePageVisibility();
    void browseForTox();
    juce::Array<juce::Component*> pageControls (int page);

    juce::AudioDeviceManager& deviceManager;
    int currentPage = 0;
    juce::Array<int> sidebarPageIds;
    juce::String toxPath;
    juce::String pipeWireMediaClass; // no control of its own: handed on unchanged
    juce::String storedListenAddress; // the listen address in use when no receiver is asked
    std::unique_ptr<juce::FileChooser> fileChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsWindowComponent)
};
