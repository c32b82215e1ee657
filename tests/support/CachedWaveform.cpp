#include "tests/support/CachedWaveform.h"

#include "feed/WaveformCache.h"
#include "tools/wire/WaveformFileWriter.h"

bool writeCachedWaveform (const juce::String& name, int points, int8_t value)
{
    WaveformFileContent c;
    c.points = points;
    c.values.assign ((size_t) points * 2, value);
    for (int i = 1; i < points * 2; i += 2)
        c.values[(size_t) i] = (int8_t) -value;
    const auto bytes = encodeWaveformFile (c);
    const auto file = waveformCachePath (name);
    return file != juce::File() && file.getParentDirectory().createDirectory()
           && file.replaceWithData (bytes.data(), bytes.size());
}
