#include "feed/WaveformCache.h"
#include "feed/WaveformTransfers.h"
#include "feed/WireFormat.h"
#include "tests/support/ReadWaveform.h"
#include "tests/support/TempHome.h"
#include "tools/wire/DatagramWriter.h"
#include "tools/wire/WaveformFileWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace
{
bool read (const std::vector<uint8_t>& bytes, WaveformVertices& out, float scale = 0.9f)
{
    juce::MemoryInputStream in (bytes.data(), bytes.size(), false);
    return readWaveform (in, out, scale);
}

/** Point i of the output: its two vertices' y values and its colour. */
struct Point
{
    float x, y1, y2, r, g, b, a;
};

Point pointAt (const WaveformVertices& w, int i)
{
    const float* v = w.vertices.data() + i * WaveformVertices::floatsPerPoint;
    EXPECT_EQ (v[0], v[6]);
    EXPECT_EQ (v[2], v[8]);
    EXPECT_EQ (v[5], v[11]);
    return { v[0], v[1], v[7], v[2], v[3], v[4], v[5] };
}

float scaled (int value, float scale = 0.9f)
{
    return -((float) value / 127.0f) * scale;
}
} // namespace

TEST (WaveformKey, Md5OfTitleWithTheNonAsciiRule)
{
    EXPECT_EQ (waveformKey ("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ (waveformKey (""), "");
    // ASCII: every byte, an embedded NUL included.
    EXPECT_EQ (waveformKey (std::string_view ("a\0b", 3)), "70350f6027bce3713f6b76473084309b");
    // "Café" is 5 bytes but 4 characters: the first 4 bytes are digested.
    EXPECT_EQ (waveformKey ("Caf\xc3\xa9"), "8357ca2ef2420b7cf2df4261661561d7");
    EXPECT_EQ (waveformKey ("\xe2\x98\x83 snow"), "3459601e29d64d449b4b532f0b541aa7");
    EXPECT_TRUE (isValidWaveformName (waveformKey ("\xff\xfe any bytes at all")));
}

TEST (WaveformCache, NamesThatCouldLeaveTheFolderAreRejected)
{
    const std::pair<juce::String, bool> cases[] = {
        { "900150983cd24fb0d6963f7d28e17f72", true },
        { "track name.wav", true },
        { juce::String::fromUTF8 ("caf\xc3\xa9"), true },
        { "", false },
        { ".", false },
        { "..", false },
        { "../escape", false },
        { "a/b", false },
        { "/etc/passwd", false },
        { "a\\b", false },
        { "tab\there", false },
        { "line\nbreak", false },
        { juce::String::repeatedString ("x", 256), false },
        { juce::String::repeatedString ("x", 255), true },
        { ".partial-abc.123456", false },
    };
    TempHome home;
    for (const auto& [name, valid] : cases)
    {
        EXPECT_EQ (isValidWaveformName (name), valid) << name;
        const auto path = waveformCachePath (name);
        EXPECT_EQ (path != juce::File(), valid) << name;
        if (valid)
        {
            EXPECT_EQ (path.getParentDirectory(), home.appData().getChildFile ("KestrinViewer/cache"));
        }
    }
    EXPECT_EQ (waveformNameFromBytes ("a\0b", 3), "");
    EXPECT_EQ (waveformNameFromBytes ("\xff\xfe", 2), "");
    EXPECT_EQ (waveformNameFromBytes ("ok", 2), "ok");
}

// Names as raw bytes from the network, each through the check, both chunk forms and the reader: only a
// valid name ever becomes a file, always directly in the cache folder, and nothing loops.
TEST (WaveformCache, HostileNameBytesNeverLeaveTheCacheFolder)
{
    const std::pair<std::string, bool> cases[] = {
        { "900150983cd24fb0d6963f7d28e17f72", true },
        { "caf\xc3\xa9 \xe2\x98\x83 \xf0\x9f\x8e\xb5", true },
        { "a~b", true },
        { "~", false },
        { "~nobody", false },
        { "~root", false },
        { "~/x", false },
        { "\xf3\xae\x2f\x2f", false },   // a lead byte that swallows two separators
        { "\xf3\xae\x2f", false },
        { "\xc0\xaf", false },             // overlong "/"
        { "\xe0\x80\xaf", false },         // overlong "/"
        { "\xed\xa0\x80", false },         // a surrogate
        { "\xf4\x90\x80\x80", false },     // past U+10FFFF
        { "\xc3", false },                 // cut short
        { "\x7f", false },
        { "a\\b", false },
        { "..", false },
        { ".", false },
        { "./x", false },
        { ".partial-name.ABCDEF", false },
    };

    TempHome home;
    const auto cache = home.appData().getChildFile ("KestrinViewer/cache");
    const juce::File nobodyHome ("/nonexistent");
    const bool nobodyHomeExisted = nobodyHome.exists();
    WaveformTransfers transfers (cache);
    // A readable waveform, so that only the name decides whether a read succeeds.
    WaveformFileContent waveform;
    waveform.points = 2;
    waveform.values = { 10, -10, 20, -20 };
    const auto content = encodeWaveformFile (waveform);

    for (const auto& [name, valid] : cases)
    {
        SCOPED_TRACE (juce::String::toHexString (name.data(), (int) name.size()));
        EXPECT_EQ (isValidWaveformName (name.data(), name.size()), valid);
        const auto text = waveformNameFromBytes (name.data(), name.size());
        EXPECT_EQ (text.isNotEmpty(), valid);

        if (name.size() <= WireFormat::rawNameSize)
        {
            const auto raw = encodeRawChunk (name, content.size(), 0, content.data(), content.size());
            transfers.handleRawWaveformChunk (raw.data(), raw.size());
        }
        for (const auto& chunk : encodePackedChunks (name, content, 1000))
        {
            transfers.handlePackedWaveformChunk (chunk.data() + 1, chunk.size() - 1);
        }

        if (valid)
        {
            EXPECT_TRUE (cache.getChildFile (text).existsAsFile());
        }

        // A refused name is not read even when a file of that name sits in the cache folder, as a crash or
        // another program could leave one. Planted through the C++ library: the file layer must never see
        // these bytes.
        const auto planted = std::filesystem::path (cache.getFullPathName().toStdString()) / name;
        const bool plant = ! valid && name.find ('/') == std::string::npos && name != "." && name != ".."
                           && ! std::filesystem::exists (planted);
        if (plant)
        {
            std::ofstream (planted, std::ios::binary)
                .write ((const char*) content.data(), (std::streamsize) content.size());
            ASSERT_EQ (std::filesystem::file_size (planted), content.size());
        }
        WaveformVertices out;
        EXPECT_EQ (readWaveformFile (juce::String::fromUTF8 (name.data(), (int) name.size()), out, 0.9f), valid);
        if (plant)
        {
            ASSERT_TRUE (std::filesystem::remove (planted));
        }
    }

    // Only the valid names were stored, all of them as direct children of the cache folder.
    int valid = 0;
    for (const auto& c : cases)
        valid += c.second ? 1 : 0;
    EXPECT_EQ (cache.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), valid);
    EXPECT_EQ (home.folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "only .config";
    if (! nobodyHomeExisted)
    {
        EXPECT_FALSE (nobodyHome.exists()) << "a name of ~nobody was taken for that user's home";
    }
}

TEST (WaveformReader, AveragesPairsAndSpreadsXFromMinusOneToOne)
{
    WaveformFileContent file;
    file.pairsPerPoint = 2;
    file.points = 3;
    file.values = { 10, -10, 20, -20, 30, -30, 40, -40, 50, -50, 60, -60 };
    WaveformVertices w;
    ASSERT_TRUE (read (encodeWaveformFile (file), w));
    ASSERT_TRUE (w.loaded);
    ASSERT_EQ (w.pointCount, 3);
    ASSERT_EQ (w.vertices.size(), 36u);

    const int expected[][2] = { { 15, -15 }, { 35, -35 }, { 55, -55 } };
    const float xs[] = { -1.0f, 0.0f, 1.0f };
    for (int i = 0; i < 3; ++i)
    {
        const auto p = pointAt (w, i);
        EXPECT_EQ (p.x, xs[i]);
        EXPECT_EQ (p.y1, scaled (expected[i][0]));
        EXPECT_EQ (p.y2, scaled (expected[i][1]));
        EXPECT_EQ (p.r, 0.0f);
        EXPECT_EQ (p.g, 1.0f);
        EXPECT_EQ (p.a, 1.0f);
    }

    // Truncation toward zero: (-3 + -4) / 2 = -3, (3 + 4) / 2 = 3.
    file.points = 2;
    file.values = { -3, 3, -4, 4, 127, -128, 127, -128 };
    ASSERT_TRUE (read (encodeWaveformFile (file), w, 1.0f));
    EXPECT_EQ (pointAt (w, 0).y1, scaled (-3, 1.0f));
    EXPECT_EQ (pointAt (w, 0).y2, scaled (3, 1.0f));
    EXPECT_EQ (pointAt (w, 1).y1, -1.0f);
    EXPECT_EQ (pointAt (w, 1).y2, 128.0f / 127.0f);
}

TEST (WaveformReader, ColoursCountOnlyWhenTheWholeBlockArrives)
{
    WaveformFileContent file;
    file.points = 3;
    file.values = { 1, -1, 2, -2, 3, -3 };
    file.withColourBlock = true;
    file.colours = { 255, 128, 0 };

    WaveformVertices w;
    ASSERT_TRUE (read (encodeWaveformFile (file), w));
    EXPECT_EQ (pointAt (w, 0).r, 1.0f);
    EXPECT_EQ (pointAt (w, 0).g, 128.0f / 255.0f);
    EXPECT_EQ (pointAt (w, 0).b, 0.0f);
    for (int i : { 1, 2 })
    {
        EXPECT_EQ (pointAt (w, i).r, 0.0f);
        EXPECT_EQ (pointAt (w, i).g, 1.0f);
        EXPECT_EQ (pointAt (w, i).a, 1.0f);
    }

    struct Case
    {
        const char* name;
        std::function<void (std::vector<uint8_t>&)> change;
    };
    const Case noColours[] = {
        { "colour block cut short", [] (auto& b) { b.pop_back(); } },
        { "tag cut short", [] (auto& b) { b.resize (24 + 6 + 2); } },
        { "other tag", [] (auto& b) { b[24 + 6] = 'X'; } },
        { "negative count", [] (auto& b) { b[24 + 6 + 4 + 3] = 0xff; } },
        { "count far beyond the file", [] (auto& b) { b[24 + 6 + 4 + 3] = 0x7f; } },
    };
    for (const auto& c : noColours)
    {
        SCOPED_TRACE (c.name);
        auto bytes = encodeWaveformFile (file);
        c.change (bytes);
        ASSERT_TRUE (read (bytes, w));
        EXPECT_EQ (pointAt (w, 0).g, 1.0f);
        EXPECT_EQ (pointAt (w, 0).r, 0.0f);
    }
}

TEST (WaveformReader, RejectsMalformedFilesWithEmptyOutput)
{
    WaveformFileContent good;
    good.points = 2;
    good.values = { 1, 2, 3, 4 };
    const auto bytes = encodeWaveformFile (good);

    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    auto with = [&] (size_t offset, std::vector<uint8_t> patch)
    {
        auto b = bytes;
        std::copy (patch.begin(), patch.end(), b.begin() + (long) offset);
        return b;
    };
    const Case cases[] = {
        { "empty", {} },
        { "shorter than the header", std::vector<uint8_t> (bytes.begin(), bytes.begin() + 23) },
        { "one point", with (20, { 1, 0, 0, 0 }) },
        { "negative points", with (20, { 0xff, 0xff, 0xff, 0xff }) },
        { "no pairs per point", with (4, { 0, 0, 0, 0 }) },
        { "value pairs cut short", std::vector<uint8_t> (bytes.begin(), bytes.end() - 1) },
        { "huge counts, tiny file", with (4, { 0xff, 0xff, 0xff, 0x7f }) },
    };

    WaveformVertices w;
    ASSERT_TRUE (read (bytes, w));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_FALSE (read (c.bytes, w));
        EXPECT_FALSE (w.loaded);
        EXPECT_EQ (w.pointCount, 0);
        EXPECT_TRUE (w.vertices.empty());
    }
}

TEST (WaveformReader, ReadsTheNamedFileFromTheCacheFolder)
{
    TempHome home;
    const auto folder = home.appData().getChildFile ("KestrinViewer/cache");
    WaveformVertices w;
    EXPECT_FALSE (readWaveformFile ("missing", w, 0.9f));

    ASSERT_TRUE (folder.getChildFile ("a-folder").createDirectory());
    EXPECT_FALSE (readWaveformFile ("a-folder", w, 0.9f));

    WaveformFileContent file;
    file.points = 2;
    file.values = { 127, -127, 0, 0 };
    const auto bytes = encodeWaveformFile (file);
    ASSERT_TRUE (folder.getChildFile ("song").replaceWithData (bytes.data(), bytes.size()));
    ASSERT_TRUE (readWaveformFile ("song", w, 0.9f));
    EXPECT_EQ (pointAt (w, 0).y1, -0.9f);
    EXPECT_EQ (pointAt (w, 0).y2, 0.9f);
    EXPECT_FALSE (readWaveformFile ("../KestrinViewer/cache/song", w, 0.9f));
}
