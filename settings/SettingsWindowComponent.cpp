#include "settings/SettingsWindowComponent.h"

#include "display/KestrinLookAndFeel.h"
#include "display/MatrixToggleLookAndFeel.h"
#include "display/ReducedRoundButtonLookAndFeel.h"
#include "display/SidebarButtonLookAndFeel.h"
#include "outputs/PipeWireVideo.h"
#include "feed/FeedStatus.h"

#include <cstdio>
#include <cstdlib>

namespace
{
const juce::Colour background { 0xff1e1e1e };
const juce::Colour problemColour { 0xffe65a5a };
const juce::Colour fineColour { 0xff96c896 };
const char* const loopbackAddress = "127.0.0.1";
const char* const noToxText = "No .tox selected";
const char* const pageNames[] = { "Main", "Audio", "OSC", "Video", "TouchEngine" };
constexpr uint16_t defaultOscPort = 8000;
constexpr int oscPortDigits = 5;
constexpr int latencyCharacters = 4;
constexpr int sidebarWidth = 160, contentLeftGap = 18, contentTop = 16, footerHeight = 18, rowGap = 8;
constexpr int labelRow = 24, controlRow = 30, headerRow = 28, statusRow = 40;
constexpr int toggleSize = 38, toggleGap = 6, togglesPerRow = 8, browseWidth = 110, browseGap = 6;
constexpr float headerHeight = 18.0f, statusFontHeight = 13.0f;
constexpr int interfaceLineHeight = 18, maximumInterfaceLines = 8, warningRow = 36;
const char* const arrivalMark = "  (the deck server's datagrams arrive here)";
enum Page
{
    mainPage,
    audioPage,
    oscPage,
    videoPage,
    touchEnginePage
};

bool isProblem (const juce::String& status)
{
    return status.containsIgnoreCase ("error") || status.containsIgnoreCase ("failed") || status.containsIgnoreCase ("warning");
}
} // namespace

uint16_t SettingsWindowComponent::portFromText (const juce::String& text)
{
    // The leading integer, as the C library reads it; strtoll saturates rather than overflowing.
    return (uint16_t) (uint64_t) std::strtoll (text.toRawUTF8(), nullptr, 10);
}

juce::String SettingsWindowComponent::gainToText (double gain)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%g", gain);
    return text;
}

SettingsWindowComponent::SettingsWindowComponent (const Settings& settings, juce::AudioDeviceManager& manager)
    : deviceManager (manager)
{
    setLookAndFeel (&KestrinLookAndFeel::getInstance());

    for (auto* header : { &audioHeader, &oscHeader, &videoHeader, &touchEngineHeader })
        header->setFont (juce::FontOptions (juce::String(), headerHeight, juce::Font::bold));

    // Main page.
    const auto addresses = juce::IPAddress::getAllAddresses (false);
    for (int i = 0; i < addresses.size(); ++i)
        addressBox.addItem (addresses[i].toString(), i + 1);
    int selected = 1;
    for (int i = 0; i < addresses.size(); ++i)
        if (addresses[i].toString() == settings.ipAddress)
        {
            selected = i + 1;
            break;
        }
    addressBox.setSelectedId (selected, juce::dontSendNotification);
    portEditor.setText (juce::String (settings.port), false);
    multicastToggle.setToggleState (settings.listenMulticast, juce::dontSendNotification);
    storedListenAddress = settings.ipAddress;
    interfacesList.setFont (juce::FontOptions (juce::String(), statusFontHeight, juce::Font::plain));
    interfacesList.setJustificationType (juce::Justification::topLeft);
    interfacesList.setColour (juce::Label::textColourId, fineColour);
    listenWarning.setFont (juce::FontOptions (juce::String(), statusFontHeight, juce::Font::plain));
    listenWarning.setJustificationType (juce::Justification::topLeft);
    listenWarning.setColour (juce::Label::textColourId, problemColour);

    // Audio page.
    gainEditor.setText (gainToText (settings.mtGain), false);

    // OSC page.
    sendOscToggle.setToggleState (settings.sendOSC, juce::dontSendNotification);
    juce::StringArray oscAddresses { loopbackAddress };
    oscAddressBox.addItem (loopbackAddress, 1);
    for (const auto& address : addresses)
    {
        const auto text = address.toString();
        if (text.isNotEmpty() && ! oscAddresses.contains (text))
        {
            oscAddresses.add (text);
            oscAddressBox.addItem (text, oscAddresses.size());
        }
    }
    oscAddressBox.setEditableText (true);
    oscAddressBox.setText (settings.oscIP.isEmpty() ? juce::String (loopbackAddress) : settings.oscIP, juce::dontSendNotification);
    oscPortEditor.setInputRestrictions (oscPortDigits, "0123456789");
    oscPortEditor.setText (juce::String (settings.oscPort == 0 ? defaultOscPort : settings.oscPort), false);

    // Video and TouchEngine pages.
    spoutToggle.setToggleState (settings.syphonSpoutEnabled, juce::dontSendNotification);
    pipeWireMediaClass = settings.pipeWireMediaClass;
    pipeWireStateLabel.setFont (juce::FontOptions (juce::String(), statusFontHeight, juce::Font::plain));
    pipeWireStateLabel.setText (PipeWireVideo::describeState(), juce::dontSendNotification);
    smoothScrollToggle.setToggleState (settings.smoothScroll, juce::dontSendNotification);
    latencyEditor.setInputRestrictions (latencyCharacters, "-0123456789");
    latencyEditor.setText (juce::String (settings.displayLatencyMs), false);
    touchEngineToggle.setToggleState (settings.touchEngineEnabled, juce::dontSendNotification);
    toxPath = settings.toxFile;
    toxPathLabel.setText (toxPath.isEmpty() ? juce::String (noToxText) : toxPath, juce::dontSendNotification);
    toxPathLabel.setColour (juce::Label::backgroundColourId, juce::Colours::black);
    toxPathLabel.setMinimumHorizontalScale (0.5f);
    browseButton.setLookAndFeel (&ReducedRoundButtonLookAndFeel::getInstance());
    browseButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff3c3c3c));
    browseButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    statusLabel.setFont (juce::FontOptions (juce::String(), statusFontHeight, juce::Font::plain));
    statusLabel.setJustificationType (juce::Justification::topLeft);
    statusLabel.setMinimumHorizontalScale (0.7f);
    footerLabel.setJustificationType (juce::Justification::centred);

    for (auto* box : { &addressBox, &audioInterfaceBox, &oscAddressBox })
        box->setColour (juce::ComboBox::backgroundColourId, juce::Colours::black);
    for (auto* editor : { &portEditor, &gainEditor, &oscPortEditor, &latencyEditor })
    {
        editor->setColour (juce::TextEditor::backgroundColourId, juce::Colours::black);
        editor->setJustification (juce::Justification::centredLeft);
        editor->onReturnKey = [this] { pushSettings(); };
        editor->onFocusLost = [this] { pushSettings(); };
    }

    startTimer (statusIntervalMs);

    addressBox.onChange = [this] { pushSettings(); };
    oscAddressBox.onChange = [this] { pushSettings(); };
    audioInterfaceBox.onChange = [this] { selectOutputDevice (audioInterfaceBox.getText()); };
    for (auto* toggle : { &multicastToggle, &sendOscToggle, &spoutToggle, &touchEngineToggle, &smoothScrollToggle })
        toggle->onClick = [this] { pushSettings(); };
    browseButton.onClick = [this] { browseForTox(); };

    for (auto* c : std::initializer_list<juce::Component*> { &ipLabel, &addressBox, &portLabel, &portEditor, &multicastToggle,
                                                             &interfacesLabel, &interfacesList, &listenWarning,
                                                             &audioHeader, &audioInterfaceBox, &outputsLabel, &gainLabel,
                                                             &gainEditor, &oscHeader, &sendOscToggle, &oscAddressLabel,
                                                             &oscAddressBox, &oscPortLabel, &oscPortEditor, &videoHeader,
                                                             &spoutToggle, &pipeWireStateLabel, &touchEngineHeader, &touchEngineToggle,
                                                             &browseButton, &toxPathLabel, &statusLabel, &footerLabel,
                                                             &smoothScrollToggle, &latencyLabel, &latencyEditor })
        addChildComponent (c);
    footerLabel.setVisible (true);

    populateAudioDevices();
    rebuildOutputToggles();

    for (int page = 0; page < pageCount; ++page)
    {
        auto* button = sidebarButtons.add (new juce::TextButton (pageNames[page]));
        button->setLookAndFeel (&SidebarButtonLookAndFeel::getInstance());
        button->onClick = [this, page] { selectPage (page); };
        sidebarPageIds.add (page);
        addAndMakeVisible (button);
    }

    selectPage (mainPage);
}

SettingsWindowComponent::~SettingsWindowComponent()
{
    stopTimer();
    for (auto* button : sidebarButtons)
        button->setLookAndFeel (nullptr);
    for (auto* toggle : outputToggles)
        toggle->setLookAndFeel (nullptr);
    browseButton.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
    fileChooser = nullptr;
}

juce::Array<juce::Component*> SettingsWindowComponent::pageControls (int page)
{
    switch (page)
    {
        case mainPage: return { &ipLabel, &addressBox, &portLabel, &portEditor, &multicastToggle, &interfacesLabel, &interfacesList, &listenWarning };
        case audioPage: return { &audioHeader, &audioInterfaceBox, &outputsLabel, &gainLabel, &gainEditor };
        case oscPage: return { &oscHeader, &sendOscToggle, &oscAddressLabel, &oscAddressBox, &oscPortLabel, &oscPortEditor };
        case videoPage: return { &videoHeader, &spoutToggle, &pipeWireStateLabel, &smoothScrollToggle, &latencyLabel, &latencyEditor };
        case touchEnginePage: return { &touchEngineHeader, &touchEngineToggle, &browseButton, &toxPathLabel, &statusLabel };
        default: return {};
    }
}

void SettingsWindowComponent::pushSettings()
{
    Settings s;
    s.ipAddress = addressBox.getText();
    s.listenMulticast = multicastToggle.getToggleState();
    s.port = portFromText (portEditor.getText());
    s.mtGain = gainEditor.getText().getDoubleValue();
    s.sendOSC = sendOscToggle.getToggleState();
    s.oscIP = oscAddressBox.getText();
    s.oscPort = portFromText (oscPortEditor.getText());
    s.syphonSpoutEnabled = spoutToggle.getToggleState();
    s.touchEngineEnabled = touchEngineToggle.getToggleState();
    s.toxFile = toxPath;
    s.pipeWireMediaClass = pipeWireMediaClass;
    s.smoothScroll = smoothScrollToggle.getToggleState();
    constexpr auto limit = Settings::maximumDisplayLatencyMs;
    s.displayLatencyMs = juce::jlimit (-limit, limit, latencyEditor.getText().getIntValue());

    if (onSettingsChanged)
        onSettingsChanged (s);
}

void SettingsWindowComponent::selectPage (int page)
{
    currentPage = page;
    if (page == mainPage)
        refreshInterfaces();
    for (int i = 0; i < sidebarButtons.size(); ++i)
        sidebarButtons[i]->setToggleState (sidebarPageIds[i] == page, juce::dontSendNotification);
    updatePageVisibility();
    resized();
}

void SettingsWindowComponent::updatePageVisibility()
{
    for (int page = 0; page < pageCount; ++page)
        for (auto* control : pageControls (page))
            control->setVisible (page == currentPage);
    for (auto* toggle : outputToggles)
        toggle->setVisible (currentPage == audioPage);
}

void SettingsWindowComponent::populateAudioDevices()
{
    audioInterfaceBox.clear (juce::dontSendNotification);
    auto* type = deviceManager.getCurrentDeviceTypeObject();
    if (type == nullptr)
        return;

    type->scanForDevices();
    const auto names = type->getDeviceNames (false);
    for (int i = 0; i < names.size(); ++i)
        if (names[i].isNotEmpty())
            audioInterfaceBox.addItem (names[i], i + 1);

    const auto current = deviceManager.getAudioDeviceSetup().outputDeviceName;
    for (int i = 0; i < names.size(); ++i)
        if (names[i].isNotEmpty() && names[i] == current)
        {
            audioInterfaceBox.setSelectedId (i + 1, juce::dontSendNotification);
            break;
        }
}

void SettingsWindowComponent::selectOutputDevice (const juce::String& name)
{
    auto setup = deviceManager.getAudioDeviceSetup();
    setup.outputDeviceName = name;
    setup.inputDeviceName = {};
    setup.useDefaultInputChannels = false;
    setup.inputChannels.clear();
    setup.useDefaultOutputChannels = true;
    setup.sampleRate = 0;
    setup.bufferSize = 0;
    deviceManager.setAudioDeviceSetup (setup, true);

    rebuildOutputToggles();
    pushSettings();
}

void SettingsWindowComponent::rebuildOutputToggles()
{
    outputToggles.clear();

    if (auto* device = deviceManager.getCurrentAudioDevice())
    {
        const auto channels = device->getOutputChannelNames();
        const auto active = deviceManager.getAudioDeviceSetup().outputChannels;
        for (int i = 0; i < channels.size(); ++i)
        {
            auto* toggle = outputToggles.add (new juce::TextButton (juce::String (i + 1)));
            toggle->setClickingTogglesState (true);
            toggle->setLookAndFeel (&MatrixToggleLookAndFeel::getInstance());
            toggle->setToggleState (active[i], juce::dontSendNotification);
            toggle->onClick = [this]
            {
                applyOutputChannels();
                pushSettings();
            };
            addChildComponent (toggle);
        }
    }

    updatePageVisibility();
    resized();
}

void SettingsWindowComponent::applyOutputChannels()
{
    auto setup = deviceManager.getAudioDeviceSetup();
    setup.outputChannels.clear();
    for (int i = 0; i < outputToggles.size(); ++i)
        setup.outputChannels.setBit (i, outputToggles[i]->getToggleState());
    setup.useDefaultOutputChannels = false;
    deviceManager.setAudioDeviceSetup (setup, true);
}

void SettingsWindowComponent::browseForTox()
{
    fileChooser = std::make_unique<juce::FileChooser> ("Select a .tox file", juce::File (toxPath), "*.tox");
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [this] (const juce::FileChooser& chooser)
                              {
                                  const auto file = chooser.getResult();
                                  if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
                                      return;
                                  toxPath = file.getFullPathName();
                                  toxPathLabel.setText (toxPath, juce::dontSendNotification);
                                  pushSettings();
                              });
}

void SettingsWindowComponent::refreshInterfaces()
{
    const auto interfaces = getInterfaces ? getInterfaces() : std::vector<InterfaceAddress>();
    ReceiverSnapshot snapshot;
    snapshot.listenAddress = storedListenAddress;
    if (getReceiverSnapshot)
        snapshot = getReceiverSnapshot();

    const int arrival = FeedStatus::arrivalInterface (snapshot, interfaces);
    juce::StringArray lines;
    for (size_t i = 0; i < interfaces.size(); ++i)
        lines.add (interfaces[i].name + ": " + interfaces[i].addressText() + ((int) i == arrival ? arrivalMark : ""));
    if (lines.isEmpty())
        lines.add ("No network interface is up");
    const auto list = lines.joinIntoString ("\n");
    if (interfacesList.getText() != list)
    {
        interfacesList.setText (list, juce::dontSendNotification);
        resized();
    }

    const auto warning = FeedStatus::isLocalAddress (snapshot.listenAddress, interfaces)
                             ? juce::String()
                             : "The listen address in use, " + snapshot.listenAddress
                                   + ", is not an address of this machine: nothing can arrive on it. Choose one above.";
    if (listenWarning.getText() != warning)
        listenWarning.setText (warning, juce::dontSendNotification);
}

void SettingsWindowComponent::timerCallback()
{
    const auto pipeWireState = PipeWireVideo::describeState();
    if (pipeWireState != pipeWireStateLabel.getText())
        pipeWireStateLabel.setText (pipeWireState, juce::dontSendNotification);
    if (currentPage == mainPage)
        refreshInterfaces();

    const auto status = getTouchEngineStatus ? getTouchEngineStatus() : juce::String();
    if (status == statusLabel.getText())
        return;
    statusLabel.setColour (juce::Label::textColourId, isProblem (status) ? problemColour : fineColour);
    statusLabel.setText (status, juce::dontSendNotification);
}

void SettingsWindowComponent::paint (juce::Graphics& g)
{
    g.fillAll (background);
}

void SettingsWindowComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    const int s = juce::jmin (w, sidebarWidth);
    const int b = sidebarButtons.isEmpty() ? 0 : h / sidebarButtons.size();

    auto sidebar = juce::Rectangle<int> (0, 0, s, h);
    for (auto* button : sidebarButtons)
        button->setBounds (sidebar.removeFromTop (b));

    auto content = juce::Rectangle<int> (s + contentLeftGap, contentTop, juce::jmax (w - s - 2 * contentLeftGap, 0),
                                         juce::jmax (h - 2 * contentTop, 0));
    footerLabel.setBounds (content.removeFromBottom (juce::jmin (footerHeight, content.getHeight())));
    auto area = content;

    const auto row = [&area] (juce::Component& c, int height)
    {
        c.setBounds (area.removeFromTop (height));
        area.removeFromTop (rowGap);
    };

    switch (currentPage)
    {
        case mainPage:
            row (ipLabel, labelRow);
            row (addressBox, controlRow);
            row (portLabel, labelRow);
            row (portEditor, controlRow);
            row (multicastToggle, controlRow);
            row (interfacesLabel, labelRow);
            row (interfacesList, interfaceLineHeight
                                     * juce::jlimit (1, maximumInterfaceLines, juce::StringArray::fromLines (interfacesList.getText()).size()));
            row (listenWarning, warningRow);
            break;

        case audioPage:
        {
            row (audioHeader, headerRow);
            row (audioInterfaceBox, controlRow);
            row (outputsLabel, labelRow);
            // The toggle grid: rows of up to eight 38-pixel toggles; the first row is always there.
            auto gridRow = area.removeFromTop (toggleSize);
            for (int i = 0; i < outputToggles.size(); ++i)
            {
                if (i > 0 && i % togglesPerRow == 0)
                {
                    area.removeFromTop (toggleGap);
                    gridRow = area.removeFromTop (toggleSize);
                }
                outputToggles[i]->setBounds (gridRow.removeFromLeft (toggleSize));
                gridRow.removeFromLeft (toggleGap);
            }
            area.removeFromTop (rowGap);
            row (gainLabel, labelRow);
            row (gainEditor, controlRow);
            break;
        }

        case oscPage:
            row (oscHeader, headerRow);
            row (sendOscToggle, controlRow);
            row (oscAddressLabel, labelRow);
            row (oscAddressBox, controlRow);
            row (oscPortLabel, labelRow);
            row (oscPortEditor, controlRow);
            break;

        case videoPage:
            row (videoHeader, headerRow);
            row (spoutToggle, controlRow);
            // Under the toggle, so the page's own controls keep their places.
            row (pipeWireStateLabel, labelRow);
            row (smoothScrollToggle, controlRow);
            row (latencyLabel, labelRow);
            row (latencyEditor, controlRow);
            break;

        case touchEnginePage:
        {
            row (touchEngineHeader, headerRow);
            row (touchEngineToggle, controlRow);
            auto browseRow = area.removeFromTop (controlRow);
            area.removeFromTop (rowGap);
            browseButton.setBounds (browseRow.removeFromLeft (juce::jmin (browseWidth, browseRow.getWidth())));
            browseRow.removeFromLeft (browseGap);
            toxPathLabel.setBounds (browseRow);
            row (statusLabel, statusRow);
            break;
        }

        default: break;
    }
}
