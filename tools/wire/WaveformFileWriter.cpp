#include "tools/wire/WaveformFileWriter.h"

namespace
{
void appendInt32LE (std::vector<uint8_t>& out, int32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back ((uint8_t) ((uint32_t) value >> (8 * i)));
}
} // namespace

std::vector<uint8_t> encodeWaveformFile (const WaveformFileContent& content)
{
    // The header's other integers are the server's own; the viewer never reads them.
    constexpr int32_t formatVersion = 1, sampleRate = 44100, samplesPerPoint = 294, reserved = 0;

    std::vector<uint8_t> file;
    file.reserve (24 + content.values.size() + 8 + content.colours.size());
    appendInt32LE (file, formatVersion);
    appendInt32LE (file, content.pairsPerPoint);
    appendInt32LE (file, sampleRate);
    appendInt32LE (file, samplesPerPoint);
    appendInt32LE (file, reserved);
    appendInt32LE (file, content.points);
    for (const auto v : content.values)
        file.push_back ((uint8_t) v);

    if (content.withColourBlock)
    {
        for (const char c : { 'C', 'L', 'R', 'S' })
            file.push_back ((uint8_t) c);
        appendInt32LE (file, (int32_t) (content.colours.size() / 3));
        file.insert (file.end(), content.colours.begin(), content.colours.end());
    }
    return file;
}
