#pragma once

#include "feed/WaveformData.h"
#include "feed/WaveformVertices.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <string_view>

/** The 32 lowercase hex digits of the MD5 of a title, naming its waveform's cache file; empty for an
    empty title. An ASCII title is digested whole. A title with other characters is digested over as many
    leading bytes as it has characters, as the deck server names such waveforms; every caller goes
    through this one function so that the receiver and the display always agree. */
juce::String waveformKey (std::string_view titleUtf8);

/** "KestrinViewer/cache" under the user's application-data folder; an empty File when that is unknown. */
juce::File waveformCacheFolder();

/** True for the bytes of a name that may name a cache file: 1 to 255 bytes of strict UTF-8 (no overlong
    forms, surrogates or code points past U+10FFFF), no path separator, NUL or control byte, not "." or
    "..", no leading "~" (a home folder to the file layer) and not a temporary file's name. Checked on
    the raw bytes, before any framework call sees them. Every key made by waveformKey passes. */
bool isValidWaveformName (const void* utf8, size_t size);

/** The same check on the UTF-8 form of a name. */
bool isValidWaveformName (const juce::String& name);

/** The cache file of a waveform name in the given folder; an empty File when the name is not valid, the
    folder is unknown, or the path the file layer makes of it is not a direct child of the folder. */
juce::File waveformCachePath (const juce::String& name, const juce::File& cacheFolder);

/** The same in the user's cache folder. */
juce::File waveformCachePath (const juce::String& name);

/** The most points a waveform may have: over seven hours at 150 points per second. Longer files are
    refused, so that what a waveform costs in memory stays bounded whatever the file claims. */
inline constexpr int32_t maximumWaveformPoints = 4000000;

/** The bytes of a name from the network as text; empty unless they are a valid waveform name. */
juce::String waveformNameFromBytes (const void* data, size_t size);

/** Reads the bytes of a cache file into the compact form the views and the compositor draw from, with
    the vertical scale (they pass 0.9). nullptr when the bytes are malformed or hold more than
    maximumWaveformPoints points. */
std::shared_ptr<const WaveformData> readWaveformData (juce::InputStream& in, float scale);

/** The same for the cache file of the name; nullptr also when the file is missing, a folder or
    unreadable. */
std::shared_ptr<const WaveformData> readWaveformDataFile (const juce::String& name, float scale);

/** Reads the cache file of the name as a vertex list, through readWaveformDataFile. Returns false,
    with out empty and not loaded, where that gives nullptr. */
bool readWaveformFile (const juce::String& name, WaveformVertices& out, float scale);
