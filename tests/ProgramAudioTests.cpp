// Deck datagrams in, clicks out: the real program on a paced JACK device of the test's own (the dummy
// driver, real time without a sound card), its output recorded by a second JACK client.
#include "app/Metronome.h"
#include "app/SettingsFile.h"
#include "tests/support/JackRecorder.h"
#include "tests/support/JackServer.h"
#include "tests/support/ProgramWindow.h"
#include "tests/support/ReadClick.h"
#include "tests/support/SkipOrFail.h"
#include "tests/support/TempHome.h"
#include "tests/support/UdpPeer.h"
#include "tools/wire/DatagramWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr int sampleRate = 48000;
constexpr int periodFrames = 512;
constexpr int beatIntervalMs = 500;
constexpr int resendIntervalMs = 20; // the deck server repeats its live values many times a second

/** The click the build placed beside the program. */
std::vector<float> programClick (const char* path)
{
    return readFirstChannel (juce::File (KESTRIN_PROGRAM_PATH).getParentDirectory().getChildFile (path));
}

/** A stretch of sound after at least quietFrames of exact silence. */
struct Onset
{
    int frame;
    float peak;
};

/** The onsets between the two frames, as frame numbers of the whole recording. */
std::vector<Onset> findOnsets (const std::vector<float>& samples, int from, int to, int quietFrames)
{
    std::vector<Onset> onsets;
    int lastSound = from - quietFrames - 1;
    for (int i = from; i < to; ++i)
    {
        if (samples[(size_t) i] == 0.0f)
            continue;
        if (i - lastSound > quietFrames)
            onsets.push_back ({ i, 0.0f });
        onsets.back().peak = std::max (onsets.back().peak, std::abs (samples[(size_t) i]));
        lastSound = i;
    }
    return onsets;
}

/** Where the recording differs from the expected samples, or nothing when it does not. */
::testing::AssertionResult recorded (const float* played, const float* expected, int count)
{
    for (int i = 0; i < count; ++i)
        if (played[i] != expected[i])
            return ::testing::AssertionFailure() << "sample " << i << " is " << played[i] << " instead of "
                                                 << expected[i];
    return ::testing::AssertionSuccess();
}

struct KillOnExit
{
    juce::ChildProcess& process;
    ~KillOnExit() { process.kill(); }
};
} // namespace

TEST (ProgramAudio, ClicksOnTheLiveDecksBeatsThroughAPacedJackDevice)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display";

    JackServer jack (sampleRate, periodFrames);
    if (! jack.isRunning())
        KESTRIN_SKIP_OR_FAIL ("JACK cannot start here, so there is no paced audio device to test with: "
                              << jack.failure());

    constexpr int recordSeconds = 40;
    JackRecorder recorder (jack.name(), recordSeconds * sampleRate);
    ASSERT_TRUE (recorder.isOpen());
    ASSERT_EQ (recorder.sampleRate(), sampleRate);

    const auto downbeat = programClick (Metronome::downbeatFile), beat = programClick (Metronome::beatFile);
    ASSERT_FALSE (downbeat.empty());
    ASSERT_FALSE (beat.empty());

    // The stored audio state chooses the server's playback ports, as the settings window would save it.
    TempHome home;
    Settings stored;
    stored.port = UdpPeer::freePort();
    const juce::String jackOutput = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                    "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" "
                                    "audioInputDeviceName=\"\" audioDeviceRate=\"48000.0\" "
                                    "audioDeviceBufferSize=\"512\"/>";
    ASSERT_TRUE (saveSettings (stored, SavedAudioDevice { jackOutput, {} }));

    juce::ChildProcess program;
    ASSERT_TRUE (program.start (juce::StringArray { "/usr/bin/env", "HOME=" + home.folder().getFullPathName(),
                                                    "JACK_DEFAULT_SERVER=" + juce::String (jack.name()),
                                                    KESTRIN_PROGRAM_PATH },
                                0));
    KillOnExit killProgram { program };

    std::vector<std::string> outputs;
    for (int i = 0; i < 100 && outputs.size() < 2; ++i, juce::Thread::sleep (100))
        outputs = recorder.otherClientsOutputs();
    ASSERT_EQ (outputs.size(), 2u) << "the program did not open the JACK device";
    ASSERT_TRUE (recorder.connect (outputs[0], 0));
    ASSERT_TRUE (recorder.connect (outputs[1], 1));

    const auto window = waitForProgramWindow();
    ASSERT_FALSE (window.isEmpty()) << "the window did not appear";

    UdpPeer server;
    const auto sendBeats = [&] (int liveBeat, int otherBeat)
    {
        Deck liveDeck, otherDeck;
        liveDeck.deck = 2, liveDeck.beat = liveBeat, liveDeck.bpm = 120.0;
        otherDeck.deck = 1, otherDeck.beat = otherBeat, otherDeck.bpm = 120.0;
        server.sendTo (stored.port, encodeDeckDatagram (liveDeck));
        server.sendTo (stored.port, encodeDeckDatagram (otherDeck));
    };
    const auto& left = recorder.samples (0);
    const auto& right = recorder.samples (1);

    // Choose deck 2 as live until its beat clicks: then the program has settled after its start, took the
    // choice and follows the deck.
    recorder.start();
    const auto live = liveButtonPosition (window, 2);
    bool clicked = false;
    for (int i = 0, scanned = 0; i < 300 && ! clicked; ++i)
    {
        if (i % 50 == 0)
            runShellCommand ("xdotool mousemove " + juce::String (live.x) + " " + juce::String (live.y) + " click 1");
        sendBeats (3, 1);
        juce::Thread::sleep (resendIntervalMs);
        const int recorded = recorder.recordedFrames();
        clicked = std::any_of (left.begin() + scanned, left.begin() + recorded, [] (float s) { return s != 0.0f; });
        scanned = recorded;
    }
    ASSERT_TRUE (clicked) << "choosing deck 2 as live did not make the program click";

    // Deck 2 plays a bar and a half at 120 BPM; deck 1, not live, beats along out of step.
    const std::vector<int> beats { 1, 2, 3, 4, 1, 2 };
    for (int t = 0; t < beatIntervalMs; t += resendIntervalMs, juce::Thread::sleep (resendIntervalMs))
        sendBeats (beats.back(), 1); // the beat before the first, so the first is a change
    const int firstFrame = recorder.recordedFrames();
    std::vector<jack_time_t> beatSent;
    for (size_t b = 0; b < beats.size(); ++b)
    {
        beatSent.push_back (recorder.now());
        for (int t = 0; t < beatIntervalMs; t += resendIntervalMs, juce::Thread::sleep (resendIntervalMs))
            sendBeats (beats[b], beats[(b + 2) % beats.size()]);
    }
    juce::Thread::sleep (beatIntervalMs);
    const int endFrame = recorder.recordedFrames();
    recorder.stop();

    EXPECT_TRUE (recorded (right.data() + firstFrame, left.data() + firstFrame, endFrame - firstFrame))
        << "one click on both outputs";

    const auto onsets = findOnsets (left, firstFrame, endFrame, sampleRate / 10);
    ASSERT_EQ (onsets.size(), beats.size()) << "one click per beat change of the live deck, and nothing else";

    const float downbeatPeak = *std::max_element (downbeat.begin(), downbeat.end());
    const float beatPeak = *std::max_element (beat.begin(), beat.end());
    ASSERT_GT (downbeatPeak, beatPeak) << "the downbeat is the louder click";

    for (size_t b = 0; b < beats.size(); ++b)
    {
        SCOPED_TRACE ("beat " + std::to_string (b + 1));
        const auto& onset = onsets[b];
        const bool isDownbeat = beats[b] == 1;
        const auto& click = isDownbeat ? downbeat : beat;
        EXPECT_EQ (onset.peak > (downbeatPeak + beatPeak) / 2, isDownbeat);
        EXPECT_EQ (onset.frame % periodFrames, 0) << "a click starts at the first sample of a block";

        ASSERT_LE (onset.frame + (int) click.size(), endFrame);
        EXPECT_TRUE (recorded (left.data() + onset.frame, click.data(), (int) click.size()))
            << "the whole click, unchanged";

        // From the datagram to the recorded click: the receiver, one 14 ms timer pass, the wait for the
        // next block and that block's cycle; never before the datagram.
        const auto sent = beatSent[b];
        const auto latencyMs = ((double) recorder.timeRecorded (onset.frame) - (double) sent) / 1000.0;
        std::printf ("beat %zu: click recorded %.1f ms after its datagram was sent\n", b + 1, latencyMs);
        EXPECT_GT (latencyMs, 0.0);
        EXPECT_LT (latencyMs, 250.0);
    }

    // The device is paced: the frames between the first and the last click match the time between their
    // recordings. The dummy driver falls behind by some per cent when the machine is busy; an unpaced
    // device would run thousands of times too fast.
    const double framesApart = onsets.back().frame - onsets.front().frame;
    const double secondsApart = (double) (recorder.timeRecorded (onsets.back().frame)
                                          - recorder.timeRecorded (onsets.front().frame)) / 1.0e6;
    const double framesPerSecond = framesApart / secondsApart;
    std::printf ("the device played %.0f frames per second of the clock\n", framesPerSecond);
    EXPECT_GT (framesPerSecond, 0.5 * sampleRate);
    EXPECT_LT (framesPerSecond, 2.0 * sampleRate);
}
