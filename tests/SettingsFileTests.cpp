#include "app/SettingsFile.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace
{
/** Lowers the largest file this process may write, for the life of the object. */
class FileSizeLimit final
{
public:
    explicit FileSizeLimit (rlim_t bytes)
    {
        ::getrlimit (RLIMIT_FSIZE, &previous);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit lowered = previous;
        lowered.rlim_cur = bytes;
        ::setrlimit (RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        ::setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

private:
    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
};

class SettingsFileTest : public ::testing::Test
{
protected:
    TempHome home;

    juce::File folder() const { return home.appData().getChildFile ("KestrinViewer"); }
    juce::File file() const { return folder().getChildFile ("settings_lite.json"); }

    void writeFile (const juce::String& text)
    {
        folder().createDirectory();
        ASSERT_TRUE (file().replaceWithText (text));
    }

    static Settings loaded()
    {
        Settings s;
        loadSettings (s);
        return s;
    }

    static Settings chosen()
    {
        Settings s;
        s.ipAddress = "192.168.1.20";
        s.listenMulticast = true;
        s.port = 4100;
        s.oscPort = 9001;
        s.sendOSC = true;
        s.syphonSpoutEnabled = false;
        s.touchEngineEnabled = true;
        s.oscIP = "10.0.0.9";
        s.toxFile = "/home/me/show \"main\".tox";
        s.mtGain = 0.75;
        return s;
    }
};
} // namespace

TEST_F (SettingsFileTest, FirstStartCreatesFolderButNoFileAndKeepsDefaults)
{
    EXPECT_EQ (loaded(), Settings());
    EXPECT_TRUE (folder().isDirectory());
    EXPECT_FALSE (file().exists());
    EXPECT_TRUE (Settings().syphonSpoutEnabled);
}

TEST_F (SettingsFileTest, LoadConvertsEachKeyAndIgnoresTheRest)
{
    struct Case
    {
        const char* json;
        std::function<void (Settings&)> expect;
    };
    const Case cases[] = {
        { R"({"port": 4000})", [] (Settings& s) { s.port = 4000; } },
        { R"({"port": 70000})", [] (Settings& s) { s.port = 4464; } },
        { R"({"port": -1})", [] (Settings& s) { s.port = 65535; } },
        { R"({"port": "4001abc"})", [] (Settings& s) { s.port = 4001; } },
        { R"({"port": 1e300})", [] (Settings& s) { s.port = 0; } },
        { R"({"oscPort": 0})", [] (Settings& s) { s.oscPort = 0; } },
        { R"({"ipAddress": null, "oscIP": 12})", [] (Settings& s) { s.ipAddress = ""; s.oscIP = "12"; } },
        { R"({"listenMulticast": true, "sendOSC": 1, "syphonSpoutEnabled": false, "touchEngineEnabled": true})",
          [] (Settings& s) { s.listenMulticast = true; s.sendOSC = true; s.syphonSpoutEnabled = false; s.touchEngineEnabled = true; } },
        { R"({"mtGain": 0.5, "toxFile": "/x.tox", "audioDevice": "<x/>", "midiDevice": "m1", "fps": 60.0})",
          [] (Settings& s) { s.mtGain = 0.5; s.toxFile = "/x.tox"; s.audioDevice = "<x/>"; s.midiDevice = "m1"; } },
        { "not json at all", [] (Settings&) {} },
        { "[1, 2, 3]", [] (Settings&) {} },
        { "", [] (Settings&) {} },
        { "42", [] (Settings&) {} },
        // Files the framework's parser cannot take safely are not ours: they give the defaults.
        { R"({"port": 4000, "x": 1e30555555555555555555})", [] (Settings&) {} },
        { R"({"port": 4000, "x": [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]})",
          [] (Settings&) {} },
        { "{\"port\": 4000, \"x\": - ", [] (Settings&) {} },
        { R"({"port": - 4000, "toxFile": "-", "mtGain": 5e-1})", [] (Settings& s) { s.port = 61536; s.toxFile = "-"; s.mtGain = 0.5; } },
        { R"({"port": 4000, "toxFile": "[[[[ 1e3055555555555 \" ]]"})", [] (Settings& s) { s.port = 4000; s.toxFile = "[[[[ 1e3055555555555 \" ]]"; } },
        // Numbers given as text are parsed by the framework too: long digit runs leave the default.
        { R"({"port": 4000, "mtGain": " 44444444444e0044444444444", "sendOSC": "4444444444", "oscPort": "70000000000"})",
          [] (Settings& s) { s.port = 4000; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        writeFile (c.json);
        Settings expected;
        c.expect (expected);
        EXPECT_EQ (loaded(), expected);
        EXPECT_EQ (file().loadFileAsString(), juce::String (c.json)) << "loading never repairs the file";
    }

    // A file far larger than any settings file is not read into memory.
    writeFile (R"({"port": 4000, "pad": ")" + juce::String::repeatedString ("x", 2 << 20) + "\"}");
    EXPECT_EQ (loaded(), Settings());
}

// The file is the UTF-8 we write. Bytes that are not strict UTF-8 anywhere, even inside one text value,
// make it not ours: the defaults hold and nothing of it is taken. A byte-order mark before the text is allowed.
TEST_F (SettingsFileTest, FileThatIsNotStrictUtf8GivesTheDefaults)
{
    const std::pair<const char*, std::string> cases[] = {
        { "a byte that is no UTF-8", "{\"port\": 4000, \"toxFile\": \"/show/\xff.tox\"}" },
        { "an overlong slash", "{\"port\": 4000, \"toxFile\": \"\xc0\xaf\"}" },
        { "a surrogate", "{\"port\": 4000, \"oscIP\": \"\xed\xa0\x80\"}" },
        { "a sequence cut at the end", "{\"port\": 4000}\xe2\x82" },
        { "Latin-1 text", "{\"port\": 4000, \"toxFile\": \"/caf\xe9.tox\"}" },
    };
    for (const auto& [name, bytes] : cases)
    {
        SCOPED_TRACE (name);
        folder().createDirectory();
        ASSERT_TRUE (file().replaceWithData (bytes.data(), bytes.size()));
        EXPECT_EQ (loaded(), Settings());

        juce::MemoryBlock after;
        ASSERT_TRUE (file().loadFileAsData (after));
        EXPECT_EQ (after, juce::MemoryBlock (bytes.data(), bytes.size())) << "loading never repairs the file";
    }

    const std::string marked = "\xef\xbb\xbf{\"port\": 4000, \"toxFile\": \"/caf\xc3\xa9.tox\"}";
    ASSERT_TRUE (file().replaceWithData (marked.data(), marked.size()));
    EXPECT_EQ (loaded().port, 4000);
    EXPECT_EQ (loaded().toxFile, juce::String::fromUTF8 ("/caf\xc3\xa9.tox"));
}

TEST_F (SettingsFileTest, SaveWritesKeysInOrderWithCrLfAndNoByteOrderMark)
{
    folder().createDirectory();
    ASSERT_TRUE (saveSettings (chosen(), std::nullopt));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file().loadFileAsData (bytes));
    const auto text = bytes.toString();
    ASSERT_GT (bytes.getSize(), 3u);
    EXPECT_NE ((uint8_t) bytes[0], 0xef);
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));

    const char* order[] = { "ipAddress", "listenMulticast", "port", "mtGain", "sendOSC", "oscIP",
                            "oscPort", "syphonSpoutEnabled", "touchEngineEnabled", "toxFile" };
    int last = -1;
    for (auto* key : order)
    {
        const int at = text.indexOf (juce::String ("\"") + key + "\"");
        EXPECT_GT (at, last) << key;
        last = at;
    }
    EXPECT_FALSE (text.contains ("audioDevice"));
    EXPECT_FALSE (text.contains ("midiDevice"));
    EXPECT_FALSE (text.contains ("fps"));
    EXPECT_EQ (loaded(), chosen());
}

TEST_F (SettingsFileTest, SaveWithOpenDeviceAddsDeviceKeysLast)
{
    folder().createDirectory();
    const juce::String xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<DEVICESETUP deviceType=\"JACK\"/>\r\n";
    ASSERT_TRUE (saveSettings (chosen(), SavedAudioDevice { xml, "midi-out-7" }));

    const auto text = file().loadFileAsString();
    EXPECT_GT (text.indexOf ("\"audioDevice\""), text.indexOf ("\"toxFile\""));
    EXPECT_GT (text.indexOf ("\"midiDevice\""), text.indexOf ("\"audioDevice\""));

    auto expected = chosen();
    expected.audioDevice = xml;
    expected.midiDevice = "midi-out-7";
    EXPECT_EQ (loaded(), expected);

    // No saved state: "midiDevice" alone.
    ASSERT_TRUE (saveSettings (chosen(), SavedAudioDevice { {}, {} }));
    const auto second = file().loadFileAsString();
    EXPECT_FALSE (second.contains ("audioDevice"));
    EXPECT_TRUE (second.contains ("\"midiDevice\""));
}

TEST_F (SettingsFileTest, SaveReplacesTheFileNeverAppends)
{
    writeFile (juce::String::repeatedString ("x", 20000));
    ASSERT_TRUE (saveSettings (Settings(), std::nullopt));
    EXPECT_EQ (file().loadFileAsString(), settingsToJson (Settings(), std::nullopt));
    EXPECT_EQ (loaded(), Settings());
}

// Mended: a save into a missing folder writes the chosen values, not the defaults.
TEST_F (SettingsFileTest, SaveAfterFolderWasRemovedWritesTheChosenValues)
{
    ASSERT_FALSE (folder().exists());
    ASSERT_TRUE (saveSettings (chosen(), std::nullopt));
    EXPECT_EQ (loaded(), chosen());
}

// Mended: a failed write leaves the previous file intact instead of no file at all.
TEST_F (SettingsFileTest, FailedSaveKeepsThePreviousFile)
{
    folder().createDirectory();
    ASSERT_TRUE (saveSettings (chosen(), std::nullopt));
    const auto before = file().loadFileAsString();

    // A file-size limit makes the write fail part-way, as a full disk would (root ignores folder modes).
    auto big = chosen();
    big.toxFile = juce::String::repeatedString ("/very/long/path", 400);
    {
        FileSizeLimit limit ((rlim_t) before.getNumBytesAsUTF8() + 16);
        EXPECT_FALSE (saveSettings (big, std::nullopt));
    }
    EXPECT_EQ (file().loadFileAsString(), before);
    EXPECT_EQ (folder().getNumberOfChildFiles (juce::File::findFiles, "*"), 1) << "no temporary file is left behind";

    // A folder where the file should be cannot be replaced: nothing is written, nothing reported.
    ASSERT_TRUE (file().deleteFile());
    ASSERT_TRUE (file().createDirectory());
    EXPECT_FALSE (saveSettings (Settings(), std::nullopt));
    EXPECT_TRUE (file().isDirectory());
    EXPECT_EQ (loaded(), Settings());
}

TEST_F (SettingsFileTest, PipeWireMediaClassFollowsEveryOtherKeyAndDefaultsWhenMissing)
{
    folder().createDirectory();
    auto s = chosen();
    s.pipeWireMediaClass = "Video/Source";
    ASSERT_TRUE (saveSettings (s, SavedAudioDevice { "<DEVICESETUP/>", "midi-out-7" }));
    const auto text = file().loadFileAsString();
    EXPECT_GT (text.indexOf ("\"pipeWireMediaClass\""), text.indexOf ("\"midiDevice\""));
    EXPECT_EQ (loaded().pipeWireMediaClass, "Video/Source");

    writeFile ("{\"port\": 4000}");
    EXPECT_EQ (loaded().pipeWireMediaClass, "Stream/Output/Video");
}

TEST_F (SettingsFileTest, MotionSettingsComeAfterTheOthersAndAreBounded)
{
    auto s = chosen();
    s.smoothScroll = true;
    s.displayLatencyMs = -120;
    folder().createDirectory();
    ASSERT_TRUE (saveSettings (s, SavedAudioDevice { "<x/>", "midi" }));
    const auto text = file().loadFileAsString();
    EXPECT_GT (text.indexOf ("\"smoothScroll\""), text.indexOf ("\"midiDevice\""));
    EXPECT_GT (text.indexOf ("\"displayLatencyMs\""), text.indexOf ("\"smoothScroll\""));
    EXPECT_EQ (loaded().smoothScroll, true);
    EXPECT_EQ (loaded().displayLatencyMs, -120);

    // Missing keys are the defaults; out-of-range offsets are held to -500..500, nonsense is 0.
    const std::pair<const char*, int> cases[] = {
        { R"({"port": 4000})", 0 },
        { R"({"displayLatencyMs": 100000})", 500 },
        { R"({"displayLatencyMs": -1e300})", 0 },
        { R"({"displayLatencyMs": -501})", -500 },
        { R"({"displayLatencyMs": "fast"})", 0 },
    };
    for (const auto& [json, latency] : cases)
    {
        SCOPED_TRACE (json);
        writeFile (json);
        EXPECT_EQ (loaded().displayLatencyMs, latency);
        EXPECT_FALSE (loaded().smoothScroll);
    }
}
