#include "feed/WaveformCache.h"

#include "platform/AtomicFile.h"
#include "platform/StrictUtf8.h"

#include <juce_cryptography/juce_cryptography.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace
{
constexpr int headerSize = 24;
constexpr int channelCountOffset = 4;
constexpr int pointCountOffset = 20;
constexpr size_t maximumNameBytes = 255;
constexpr size_t readBlockSize = 1 << 20;
const char colourTag[4] = { 'C', 'L', 'R', 'S' };
constexpr std::array<uint8_t, 3> missingColour { 0, 255, 0 }; // opaque green

int32_t readInt32LE (const uint8_t* p)
{
    return (int32_t) ((uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24));
}

/** Reads exactly count bytes into the buffer, in blocks, so that a count the stream cannot back costs no
    more memory than the bytes that really arrive. */
bool readExactly (juce::InputStream& in, std::vector<uint8_t>& buffer, uint64_t count)
{
    const auto remaining = in.getNumBytesRemaining();
    if (remaining >= 0 && (uint64_t) remaining < count)
        return false;

    buffer.clear();
    while (buffer.size() < count)
    {
        const auto block = (size_t) std::min<uint64_t> (readBlockSize, count - buffer.size());
        const auto start = buffer.size();
        buffer.resize (start + block);
        if (in.read (buffer.data() + start, (int) block) != (int) block)
            return false;
    }
    return true;
}

bool isUtf8ContinuationByte (uint8_t byte)
{
    return (byte & 0xc0) == 0x80;
}

/** No ASCII control byte and no path separator; the bytes of multi-byte characters never match these. */
bool hasNoSeparatorOrControlByte (const uint8_t* p, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        if (p[i] < 0x20 || p[i] == 0x7f || p[i] == '/' || p[i] == '\\')
            return false;
    return true;
}
} // namespace

juce::String waveformKey (std::string_view title)
{
    if (title.empty())
        return {};

    size_t characters = 0;
    bool ascii = true;
    for (const char c : title)
    {
        const auto byte = (uint8_t) c;
        ascii = ascii && byte < 0x80;
        characters += isUtf8ContinuationByte (byte) ? 0 : 1;
    }

    const size_t digested = ascii ? title.size() : characters;
    return juce::MD5 (title.data(), digested).toHexString();
}

juce::File waveformCacheFolder()
{
    // Finding the application-data folder reads a file of the desktop's; the views ask on every pass,
    // so the answer is kept for as long as HOME stays the same.
    static std::mutex lock;
    static std::string lastHome;
    static juce::File lastFolder;

    const char* homeVariable = std::getenv ("HOME");
    const std::string home = homeVariable != nullptr ? homeVariable : "";
    const std::lock_guard<std::mutex> hold (lock);
    if (home == lastHome && lastFolder != juce::File())
        return lastFolder;

    const auto appData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    lastHome = home;
    lastFolder = appData == juce::File() || appData.getFullPathName().isEmpty()
                     ? juce::File()
                     : appData.getChildFile ("KestrinViewer").getChildFile ("cache");
    return lastFolder;
}

bool isValidWaveformName (const void* utf8, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*> (utf8);
    if (size == 0 || size > maximumNameBytes || bytes[0] == '~' || (size == 1 && bytes[0] == '.')
        || (size == 2 && bytes[0] == '.' && bytes[1] == '.'))
        return false;

    const std::string_view prefix (temporaryFilePrefix);
    if (size >= prefix.size() && std::memcmp (bytes, prefix.data(), prefix.size()) == 0)
        return false;

    return isStrictUtf8 (bytes, size) && hasNoSeparatorOrControlByte (bytes, size);
}

bool isValidWaveformName (const juce::String& name)
{
    return isValidWaveformName (name.toRawUTF8(), name.getNumBytesAsUTF8());
}

juce::String waveformNameFromBytes (const void* data, size_t size)
{
    if (! isValidWaveformName (data, size))
        return {};
    return juce::String::fromUTF8 (static_cast<const char*> (data), (int) size);
}

juce::File waveformCachePath (const juce::String& name, const juce::File& cacheFolder)
{
    if (cacheFolder == juce::File() || ! isValidWaveformName (name))
        return {};

    // Joined as text rather than through getChildFile, which gives a leading "~" or ".." a meaning of
    // its own; whatever the file layer then makes of the path, only a direct child is accepted.
    const juce::File file (cacheFolder.getFullPathName() + juce::File::getSeparatorString() + name);
    if (file.getParentDirectory() != cacheFolder || file.getFileName() != name)
        return {};
    return file;
}

juce::File waveformCachePath (const juce::String& name)
{
    return waveformCachePath (name, waveformCacheFolder());
}

namespace
{
/** A cache file's pairs and colours as read, checked against the reading rules and the point maximum. */
struct ParsedWaveform
{
    int32_t pairsPerPoint = 0, points = 0;
    std::vector<uint8_t> pairs, colours;
    int64_t colourCount = 0;
};

bool parseWaveform (juce::InputStream& in, ParsedWaveform& out)
{
    uint8_t header[headerSize];
    if (in.read (header, headerSize) != headerSize)
        return false;

    out.pairsPerPoint = readInt32LE (header + channelCountOffset);
    out.points = readInt32LE (header + pointCountOffset);
    if (out.points < 2 || out.pairsPerPoint < 1 || out.points > maximumWaveformPoints)
        return false;

    if (! readExactly (in, out.pairs, (uint64_t) out.points * (uint64_t) out.pairsPerPoint * 2))
        return false;

    // Colours count only when the whole block arrives; a cut block, another tag or a negative count
    // means no colours.
    uint8_t tag[4];
    if (! in.isExhausted() && in.read (tag, 4) == 4 && std::memcmp (tag, colourTag, 4) == 0)
    {
        uint8_t countBytes[4];
        const int32_t count = in.read (countBytes, 4) == 4 ? readInt32LE (countBytes) : 0;
        if (count <= 0 || ! readExactly (in, out.colours, (uint64_t) count * 3))
            out.colours.clear();
    }
    out.colourCount = (int64_t) out.colours.size() / 3;
    return true;
}
} // namespace

std::shared_ptr<const WaveformData> readWaveformData (juce::InputStream& in, float scale)
{
    ParsedWaveform parsed;
    if (! parseWaveform (in, parsed))
        return nullptr;

    const int32_t c = parsed.pairsPerPoint;
    const auto* values = reinterpret_cast<const int8_t*> (parsed.pairs.data());
    const auto average = [c] (const int8_t* p)
    {
        int64_t sum = 0;
        for (int32_t j = 0; j < c; ++j)
            sum += p[2 * j];
        return (int8_t) (sum / c); // truncates toward zero
    };

    std::vector<WaveformData::Point> points ((size_t) parsed.points);
    for (int32_t i = 0; i < parsed.points; ++i)
    {
        const auto* p = values + (size_t) i * (size_t) c * 2;
        const uint8_t* rgb = i < parsed.colourCount ? parsed.colours.data() + 3 * (size_t) i : missingColour.data();
        points[(size_t) i] = { average (p), average (p + 1), rgb[0], rgb[1], rgb[2] };
    }
    // The file's bytes go before the pyramid is built, so that they and it are never held at once.
    parsed = {};
    return std::make_shared<const WaveformData> (std::move (points), scale);
}

std::shared_ptr<const WaveformData> readWaveformDataFile (const juce::String& name, float scale)
{
    const auto file = waveformCachePath (name);
    if (file == juce::File() || ! file.existsAsFile())
        return nullptr;

    juce::FileInputStream in (file);
    return in.openedOk() ? readWaveformData (in, scale) : nullptr;
}

bool readWaveformFile (const juce::String& name, WaveformVertices& out, float scale)
{
    return out.assign (readWaveformDataFile (name, scale).get());
}
