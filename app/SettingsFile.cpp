#include "app/SettingsFile.h"

#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"
#include "platform/StrictUtf8.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
const char* const folderName = "KestrinViewer";
const char* const fileName = "settings_lite.json";
constexpr int maximumDecimalPlaces = 15;
constexpr size_t maximumFileBytes = 1 << 20;
constexpr int maximumNesting = 64;
constexpr int maximumExponentDigits = 6;
constexpr int maximumDigitRun = 18; // fits a 64-bit integer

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

/** True when no run of digits in the text is longer than the framework's integer parsing can take. */
bool hasOnlyShortDigitRuns (const juce::String& text)
{
    constexpr int longestSafeRun = 9;
    int run = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        run = juce::CharacterFunctions::isDigit (*p) ? run + 1 : 0;
        if (run > longestSafeRun)
            return false;
    }
    return true;
}

uint16_t toPort (const juce::var& value)
{
    return (uint16_t) (uint64_t) toInteger (value);
}

/** True when the framework's parser can take the (valid UTF-8) text safely: it recurses once per level of arrays and
    objects, so a file of nothing but brackets would overflow the stack, and it accumulates a number's
    digits in a 64-bit integer and its exponent in an int, which long runs of digits overflow. It also
    takes the character after a minus sign (and any space) as a digit unread, so a minus at the end of
    the text makes it read past the end. Files we write have none of these. */
bool isSafeToParse (const juce::String& text)
{
    int depth = 0, digitRun = 0;
    bool inString = false, escaped = false;
    juce::juce_wchar previous = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); previous = *p, ++p)
    {
        const auto c = *p;
        if (inString || ! juce::CharacterFunctions::isDigit (c))
            digitRun = 0;
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        }
        else if (juce::CharacterFunctions::isDigit (c))
        {
            if (++digitRun > maximumDigitRun)
                return false;
            continue;
        }
        else if (c == '"')
            inString = true;
        else if ((c == '[' || c == '{') && ++depth > maximumNesting)
            return false;
        else if (c == ']' || c == '}')
            --depth;
        else if (c == '-' && ! juce::CharacterFunctions::isDigit (*(p + 1).findEndOfWhitespace()))
            return false;
        else if ((c == 'e' || c == 'E') && (juce::CharacterFunctions::isDigit (previous) || previous == '.'))
        {
            auto digits = p + 1;
            if (*digits == '+' || *digits == '-')
                ++digits;
            int count = 0;
            for (; juce::CharacterFunctions::isDigit (*digits); ++digits)
                if (++count > maximumExponentDigits)
                    return false;
        }
    }
    return true;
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

    // Our own file is a few hundred bytes; anything far larger is not one and is not read into memory.
    if (const auto bytes = readRegularFile (folder.getChildFile (fileName), maximumFileBytes))
        applySettingsJson (settings, bytes->getData(), bytes->getSize());
}

void applySettingsJson (Settings& settings, const void* bytes, size_t size)
{
    // Checked on the raw bytes: the framework's conversion to text would quietly mend broken sequences,
    // and a file that is not the UTF-8 we write is not taken in part.
    if (size > (size_t) std::numeric_limits<int>::max() || ! isStrictUtf8 (bytes, size))
        return;

    // A byte-order mark, as some editors add, is not part of the JSON text.
    const auto* text = static_cast<const char*> (bytes);
    constexpr unsigned char byteOrderMark[] = { 0xef, 0xbb, 0xbf };
    if (size >= sizeof (byteOrderMark) && std::memcmp (text, byteOrderMark, sizeof (byteOrderMark)) == 0)
    {
        text += sizeof (byteOrderMark);
        size -= sizeof (byteOrderMark);
    }

    const auto json = juce::String::fromUTF8 (text, (int) size);
    if (! isSafeToParse (json))
        return;

    const auto parsed = juce::JSON::parse (json);
    const auto* object = parsed.getDynamicObject();

    if (object == nullptr || ! parsed.isObject())
        return;

    auto read = [object] (const char* key, auto&& store)
    {
        if (object->hasProperty (key))
            store (object->getProperty (key));
    };
    // A number or flag given as text is read by the framework's own parsing, which overflows on long
    // runs of digits: such a value leaves the key at its default.
    auto readNumber = [&read] (const char* key, auto&& store)
    {
        read (key, [&store] (const juce::var& v)
              {
                  if (! v.isString() || hasOnlyShortDigitRuns (v.toString()))
                      store (v);
              });
    };

    read ("ipAddress", [&] (const juce::var& v) { settings.ipAddress = v.toString(); });
    readNumber ("listenMulticast", [&] (const juce::var& v) { settings.listenMulticast = (bool) v; });
    readNumber ("port", [&] (const juce::var& v) { settings.port = toPort (v); });
    readNumber ("mtGain", [&] (const juce::var& v) { settings.mtGain = (double) v; });
    readNumber ("sendOSC", [&] (const juce::var& v) { settings.sendOSC = (bool) v; });
    read ("oscIP", [&] (const juce::var& v) { settings.oscIP = v.toString(); });
    readNumber ("oscPort", [&] (const juce::var& v) { settings.oscPort = toPort (v); });
    readNumber ("syphonSpoutEnabled", [&] (const juce::var& v) { settings.syphonSpoutEnabled = (bool) v; });
    readNumber ("touchEngineEnabled", [&] (const juce::var& v) { settings.touchEngineEnabled = (bool) v; });
    read ("toxFile", [&] (const juce::var& v) { settings.toxFile = v.toString(); });
    read ("audioDevice", [&] (const juce::var& v) { settings.audioDevice = v.toString(); });
    read ("midiDevice", [&] (const juce::var& v) { settings.midiDevice = v.toString(); });
    read ("pipeWireMediaClass", [&] (const juce::var& v) { settings.pipeWireMediaClass = v.toString(); });
    readNumber ("smoothScroll", [&] (const juce::var& v) { settings.smoothScroll = (bool) v; });
    readNumber ("displayLatencyMs", [&] (const juce::var& v)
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
    object->setProperty ("pipeWireMediaClass", settings.pipeWireMediaClass);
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
