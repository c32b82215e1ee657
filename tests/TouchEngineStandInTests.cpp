// The stand-in engine's own contract, as far as the bridge's safety rests on it.
#include "tests/support/TempHome.h"
#include "tests/support/touchengine/TouchEngineStandIn.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
using namespace std::chrono_literals;

TouchEngineStandIn& standIn()
{
    return TouchEngineStandIn::get();
}

/** What an owner's callback saw; the instance can be released from inside the load callback. */
struct Probe
{
    std::atomic<int> events { 0 };
    std::atomic<bool> inLoadCallback { false };
    std::atomic<bool> loadCallbackReturned { false };
    std::chrono::milliseconds holdLoadCallback { 0 };
    TEInstance* releaseInCallback = nullptr;
};

void onEvent (TEInstance*, TEEvent event, TEResult, int64_t, int32_t, int64_t, int32_t, void* info)
{
    auto& probe = *static_cast<Probe*> (info);
    ++probe.events;
    if (event != TEEventLoadFinished)
        return;

    probe.inLoadCallback = true;
    std::this_thread::sleep_for (probe.holdLoadCallback);
    TERelease_ (&probe.releaseInCallback);
    probe.loadCallbackReturned = true;
}

template <typename Condition>
bool eventually (Condition condition)
{
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (! condition() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for (1ms);
    return condition();
}

class TouchEngineStandInTest : public ::testing::Test
{
protected:
    TempHome home;
    juce::File show = home.folder().getChildFile ("show.tox");
    Probe probe;

    void SetUp() override
    {
        standIn().select (true);
        standIn().reset();
        ASSERT_TRUE (show.replaceWithText ("component"));
    }

    void TearDown() override { EXPECT_EQ (standIn().getJournal().liveObjects, 0); }

    TEInstance* configuredInstance()
    {
        TEInstance* instance = nullptr;
        EXPECT_EQ (TEInstanceCreate (onEvent, nullptr, &probe, &instance), TEResultSuccess);
        EXPECT_EQ (TEInstanceConfigure (instance, show.getFullPathName().toRawUTF8(), TETimeModeExternal),
                   TEResultSuccess);
        return instance;
    }

    TEInstance* loadedInstance()
    {
        auto* instance = configuredInstance();
        EXPECT_EQ (TEInstanceLoad (instance), TEResultSuccess);
        return instance;
    }
};
} // namespace

TEST_F (TouchEngineStandInTest, ReleaseWaitsForTheCallbackInProgressAndNoneFollows)
{
    TouchEngineScript script;
    script.noticeIntervalMs = 1; // events keep coming while the instance is loaded
    standIn().setScript (script);
    probe.holdLoadCallback = 100ms;

    auto* instance = loadedInstance();
    ASSERT_TRUE (eventually ([&] { return probe.inLoadCallback.load(); }));
    TERelease_ (&instance);
    EXPECT_EQ (instance, nullptr);
    EXPECT_TRUE (probe.loadCallbackReturned) << "the release returned while the callback was still running";

    const int seen = probe.events;
    std::this_thread::sleep_for (30ms);
    EXPECT_EQ (probe.events, seen) << "a callback came after the release";
}

TEST_F (TouchEngineStandInTest, InstanceReleasedFromItsOwnCallbackGoesQuietly)
{
    probe.releaseInCallback = configuredInstance();
    ASSERT_EQ (TEInstanceLoad (probe.releaseInCallback), TEResultSuccess);
    EXPECT_TRUE (eventually ([&] { return probe.loadCallbackReturned.load(); }));
    EXPECT_TRUE (eventually ([] { return standIn().getJournal().liveObjects == 0; }));
}

TEST_F (TouchEngineStandInTest, ConfigureAcceptsOnlyAnExistingReadableToxFile)
{
    const auto folder = home.folder().getChildFile ("folder.tox");
    ASSERT_TRUE (folder.createDirectory());
    const auto text = home.folder().getChildFile ("notes.txt");
    ASSERT_TRUE (text.replaceWithText ("notes"));
    const auto locked = home.folder().getChildFile ("locked.tox");
    ASSERT_TRUE (locked.replaceWithText ("component"));
    ::chmod (locked.getFullPathName().toRawUTF8(), 0);
    const bool canLock = ::access (locked.getFullPathName().toRawUTF8(), R_OK) != 0; // not as root

    const struct
    {
        juce::File file;
        TEResult expected;
    } cases[] {
        { show, TEResultSuccess },
        { home.folder().getChildFile ("SHOW.TOX"), TEResultFileNotFound },
        { folder, TEResultFileUnreadable },
        { text, TEResultFileUnreadable },
        { locked, canLock ? TEResultFileUnreadable : TEResultSuccess },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        TEInstance* instance = nullptr;
        ASSERT_EQ (TEInstanceCreate (onEvent, nullptr, &probe, &instance), TEResultSuccess);
        EXPECT_EQ (TEInstanceConfigure (instance, c.file.getFullPathName().toRawUTF8(), TETimeModeExternal),
                   c.expected);
        EXPECT_EQ (TEInstanceLoad (instance), c.expected == TEResultSuccess ? TEResultSuccess : TEResultNotConfigured);
        TERelease_ (&instance);
    }
}

// The stress test's verdict rests on these being caught.
TEST_F (TouchEngineStandInTest, BreachesOfTheContractAreRecorded)
{
    auto* instance = loadedInstance();
    ASSERT_TRUE (eventually ([&] { return probe.loadCallbackReturned.load(); }));

    D3D11Device* device = nullptr;
    ASSERT_EQ (D3D11CreateDevice (nullptr, D3DDriverTypeHardware, nullptr, d3d11CreateDeviceBgraSupport, nullptr, 0,
                                  d3d11SdkVersion, &device, nullptr, nullptr),
               d3dOk);
    TED3D11Context* context = nullptr;
    ASSERT_EQ (TED3D11ContextCreate (device, &context), TEResultSuccess);
    ASSERT_EQ (TEInstanceAssociateGraphicsContext (instance, context), TEResultSuccess);

    EXPECT_EQ (TEInstanceStartFrameAtTime (instance, 0, 60, false), TEResultNotRunning);
    ASSERT_EQ (TEInstanceResume (instance), TEResultSuccess);

    EXPECT_EQ (TETableResize (reinterpret_cast<TETable*> (&probe), 4, 5), TEResultBadArgument);

    auto* table = TETableCreate();
    EXPECT_EQ (TEInstanceLinkSetTableValue (instance, "inputs/positions", table), TEResultWrongLinkType);
    EXPECT_EQ (TEInstanceLinkSetTableValue (instance, "nowhere", table), TEResultUnknownLink);
    TERelease_ (&table);

    const auto breaches = standIn().getJournal().misuse.size();
    EXPECT_EQ (breaches, 4u);

    TERelease_ (&instance);
    TERelease_ (&context);
    device->Release();
    EXPECT_EQ (D3D11Device::getLiveCount(), 0);
}

// The journal grows with every call and frame: the program, which never asks for it, records nothing,
// while the handles that keep the engine honest are still tracked.
TEST_F (TouchEngineStandInTest, NothingIsRecordedUnlessATestAsksForIt)
{
    standIn().stopRecording();
    auto* instance = loadedInstance();
    ASSERT_TRUE (eventually ([&] { return probe.events.load() > 0; }));
    const auto journal = standIn().getJournal();
    EXPECT_TRUE (journal.calls.empty());
    EXPECT_TRUE (journal.configuredFiles.empty());
    EXPECT_EQ (journal.liveObjects, 1);
    TERelease_ (&instance);
}
