#include "app/SettingsFile.h"

#include "platform/AtomicFile.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
const char* const folderName = "KestrinViewer";
const char* const fileName = "settings_lite.json";
constexpr int maximumDecimalPlaces = 15;

// The framework's int conversion, but without the undefined behaviour of casting an out-of-range double.
int64_t toInteger (const juce::var& value)
{
    if (value.isDouble())
    {
        const double d = (double) value;
        constexpr double limit = 9.2e18;
        return std::isfinite (d) && std::abs (d) < limit ? (int64_t) d : 0;
    }
    if (value.isInt64())
        return (juce::int64) value;
    return (int) value;
}

uint16_t toPort (const juce::var& value)
{
    return (uint16_t) (uint64_t) toInteger (value);
}
} // namespace

juce::File settingsFolder()
{
    const auto appData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);

    if (appData == juce::File() || appData.getFullPathName().isEmpty())
        return {};

    return appData.getChildFile (folderName);
}

juce::File settingsFile()
{
    const auto folder = settingsFolder();
    return folder == juce::File() ? juce::File() : folder.getChildFile (fileName);
}

void loadSettings (Settings& settings)
{
    const auto folder = settingsFolder();

    if (folder == juce::File())
        return;

    if (! folder.isDirectory())
    {
        folder.createDirectory();
        return;
    }

    const auto file = folder.getChildFile (fileName);

    if (! file.existsAsFile())
        return;

    const auto parsed = juce::JSON::parse (file.loadFileAsString());
    const auto* object = parsed.getDynamicObject();

    if (object == nullptr || ! parsed.isObject())
        return;

    auto read = [object] (const char* key, auto&& store)
    {
        if (object->hasProperty (key))
            store (object->getProperty (key));
    };

    read ("ipAddress", [&] (const juce::var& v) { settings.ipAddress = v.toString(); });
    read ("listenMulticast", [&] (const juce::var& v) { settings.listenMulticast = (bool) v; });
    read ("port", [&] (const juce::var& v) { settings.port = toPort (v); });
    read ("mtGain", [&] (const juce::var& v) { settings.mtGain = (double) v; });
    read ("sendOSC", [&] (const juce::var& v) { settings.sendOSC = (bool) v; });
    read ("oscIP", [&] (const juce::var& v) { settings.oscIP = v.toString(); });
    read ("oscPort", [&] (const juce::var& v) { settings.oscPort = toPort (v); });
    read ("syphonSpoutEnabled", [&] (const juce::var& v) { settings.syphonSpoutEnabled = (bool) v; });
    read ("touchEngineEnabled", [&] (const juce::var& v) { settings.touchEngineEnabled = (bool) v; });
    read ("toxFile", [&] (const juce::var& v) { settings.toxFile = v.toString(); });
    read ("audioDevice", [&] (const juce::var& v) { settings.audioDevice = v.toString(); });
    read ("midiDevice", [&] (const juce::var& v) { settings.midiDevice = v.toString(); });
    read ("smoothScroll", [&] (const juce::var& v) { settings.smoothScroll = (bool) v; });
    read ("displayLatencyMs", [&] (const juce::var& v)
          {
              constexpr auto limit = Settings::maximumDisplayLatencyMs;
              settings.displayLatencyMs = (int) std::clamp<int64_t> (toInteger (v), -limit, limit);
          });
}

juce::String settingsToJson (const Settings& settings, const std::optional<SavedAudioDevice>& audioDevice)
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("ipAddress", settings.ipAddress);
    object->setProperty ("listenMulticast", settings.listenMulticast);
    object->setProperty ("port", (int) settings.port);
    object->setProperty ("mtGain", settings.mtGain);
    object->setProperty ("sendOSC", settings.sendOSC);
    object->setProperty ("oscIP", settings.oscIP);
    object->setProperty ("oscPort", (int) settings.oscPort);
    object->setProperty ("syphonSpoutEnabled", settings.syphonSpoutEnabled);
    object->setProperty ("touchEngineEnabled", settings.touchEngineEnabled);
    object->setProperty ("toxFile", settings.toxFile);

    if (audioDevice.has_value())
    {
        if (audioDevice->stateXml.isNotEmpty())
            object->setProperty ("audioDevice", audioDevice->stateXml);
        object->setProperty ("midiDevice", audioDevice->midiOutput);
    }
    object->setProperty ("smoothScroll", settings.smoothScroll);
    object->setProperty ("displayLatencyMs", settings.displayLatencyMs);

    return juce::JSON::toString (juce::var (object.release()), false, maximumDecimalPlaces);
}

bool saveSettings (const Settings& settings, const std::optional<SavedAudioDevice>& audioDevice)
{
    const auto folder = settingsFolder();

    // A missing folder is created and the chosen values written, never the defaults.
    if (folder == juce::File() || ! folder.createDirectory())
        return false;

    const auto text = settingsToJson (settings, audioDevice);
    return writeFileAtomically (folder.getChildFile (fileName), text.toRawUTF8(), text.getNumBytesAsUTF8());
}
