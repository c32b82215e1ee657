#include "tools/simulator/SyntheticTracks.h"

#include "tools/wire/WaveformFileWriter.h"

#include <algorithm>
#include <cmath>

namespace
{
/** FNV-1a: a stable seed from the title, so the same title always gives the same waveform. */
uint32_t seedOf (const std::string& text)
{
    uint32_t hash = 2166136261u;
    for (const char c : text)
        hash = (hash ^ (uint8_t) c) * 16777619u;
    return hash;
}

/** A small deterministic generator (xorshift), independent of the standard library's distributions. */
struct Noise
{
    uint32_t state;
    float next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (float) (state & 0xffffff) / (float) 0xffffff;
    }
};

int8_t toByte (float v)
{
    return (int8_t) std::clamp ((int) std::lround (v * 127.0f), -127, 127);
}
} // namespace

const std::vector<SyntheticTrack>& syntheticTracks()
{
    static const std::vector<SyntheticTrack> tracks {
        { "Midnight Drive", "Neon Coast", "Late Hours", "/music/Neon Coast/Late Hours/01 Midnight Drive.flac", 124.0, 372.0 },
        { "Caf\xc3\xa9 del Sol", "Lumi\xc3\xa8re", "Terrasse", "/music/Lumiere/Terrasse/03 Cafe del Sol.mp3", 118.0, 298.0 },
        { "Warehouse 9", "Concrete Echo", "Basement Tapes", "/music/Concrete Echo/Basement Tapes/09 Warehouse 9.wav", 132.0, 405.0 },
        { "Nachtfahrt \xc3\xbc" "ber K\xc3\xb6ln", "Die Stromer", "Autobahn Lichter", "/music/Die Stromer/02 Nachtfahrt.flac", 128.0, 344.0 },
        { "\xe6\x9d\xb1\xe4\xba\xac Night Loop", "Kaze", "Shibuya Lines", "/music/Kaze/Shibuya Lines/05 Tokyo Night Loop.mp3", 126.0, 311.0 },
        { "Sunrise Protocol", "Open Air Unit", "Festival Cuts", "/music/Open Air Unit/Festival Cuts/07 Sunrise Protocol.flac", 122.0, 356.0 },
        { "Deep Blue Current", "Harbour Lights", "Tidal", "/music/Harbour Lights/Tidal/04 Deep Blue Current.aiff", 120.0, 421.0 },
        { "Acid Rain (Dub)", "Ph Level", "Test Strips", "/music/Ph Level/Test Strips/11 Acid Rain Dub.mp3", 135.0, 287.0 },
    };
    return tracks;
}

std::vector<uint8_t> synthesiseWaveformFile (const SyntheticTrack& track, int pairsPerPoint, double pointsPerSecond)
{
    const int32_t points = std::max (2, (int32_t) std::lround (track.lengthSeconds * pointsPerSecond));
    const double beatsPerPoint = track.bpm / 60.0 / pointsPerSecond;
    Noise noise { seedOf (track.title) | 1u };

    WaveformFileContent content;
    content.pairsPerPoint = pairsPerPoint;
    content.points = points;
    content.values.reserve ((size_t) points * (size_t) pairsPerPoint * 2);
    content.withColourBlock = true;
    content.colours.reserve ((size_t) points * 3);

    for (int32_t i = 0; i < points; ++i)
    {
        const double beat = i * beatsPerPoint;
        const double phase = beat - std::floor (beat);
        // Phrases of 32 beats: a quiet first bar after every break, full energy otherwise.
        const double phrase = std::fmod (beat, 32.0);
        const float energy = phrase < 4.0 ? 0.35f : 0.85f;
        const float intro = (float) std::min (1.0, i / (pointsPerSecond * 8.0));
        const float kick = (float) std::exp (-phase * 6.0);
        const float hats = 0.25f + 0.2f * noise.next();
        const float level = std::min (1.0f, intro * energy * (0.45f * kick + hats + 0.15f));

        for (int j = 0; j < pairsPerPoint; ++j)
        {
            const float jitter = 0.9f + 0.1f * noise.next();
            content.values.push_back (toByte (level * jitter));
            content.values.push_back (toByte (-level * jitter * (0.8f + 0.2f * kick)));
        }

        // Lows (the kick) pull towards blue, highs towards orange.
        const float lows = kick / (kick + hats);
        content.colours.push_back ((uint8_t) std::lround (255.0f * (1.0f - lows)));
        content.colours.push_back ((uint8_t) std::lround (90.0f + 80.0f * (1.0f - lows)));
        content.colours.push_back ((uint8_t) std::lround (255.0f * lows));
    }

    return encodeWaveformFile (content);
}
