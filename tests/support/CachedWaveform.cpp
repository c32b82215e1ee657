/*
 * Builds waveform cache content for tests and stores it where the feed's cache reads it. The
 * builders fill a WaveformFileContent with two signed bytes per pair, and writeCachedWaveform
 * encodes that content and writes it under the cache path for the name.
 */
#include "tests/support/CachedWaveform.h"

#include "feed/WaveformCache.h"
#include "tools/wire/WaveformFileWriter.h"

#include <random>

bool writeCachedWaveform (const juce::String& name, const WaveformFileContent& content)
{
    const auto bytes = encodeWaveformFile (content);
    const auto file = waveformCachePath (name);
    // An empty path means there is no cache location for the name, so nothing is written; the
    // parent folder is made before the data replaces any old file.
    return file != juce::File() && file.getParentDirectory().createDirectory()
           && file.replaceWithData (bytes.data(), bytes.size());
}

bool writeCachedWaveform (const juce::String& name, int points, int8_t value)
{
    WaveformFileContent c;
    c.points = points;
    c.values.assign ((size_t) points * 2, value);
    // Odd indices take the negated value: points 2 and value 5 give {5, -5, 5, -5}.
    for (int i = 1; i < points * 2; i += 2)
        c.values[(size_t) i] = (int8_t) -value;
    return writeCachedWaveform (name, c);
}

WaveformFileContent sawtoothWaveformContent (int points)
{
    WaveformFileContent c;
    c.points = points;
    c.values.resize ((size_t) points * 2);
    for (size_t i = 0; i < c.values.size(); ++i)
        c.values[i] = (int8_t) ((i * 37) % 200 - 100);
    return c;
}

WaveformFileContent randomWaveformContent (int points, int pairsPerPoint, unsigned seed)
{
    std::mt19937 random (seed);
    WaveformFileContent c;
    c.points = points;
    c.pairsPerPoint = pairsPerPoint;
    for (int i = 0; i < points * pairsPerPoint * 2; ++i)
        c.values.push_back ((int8_t) (int) (random() % 256 - 128));
    c.withColourBlock = true;
    // Three colour bytes per point follow the values from the same generator, so a seed fixes
    // both.
    for (int i = 0; i < points * 3; ++i)
        c.colours.push_back ((uint8_t) (random() % 256));
    return c;
}
