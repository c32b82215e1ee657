// The engine layer as the program links it, with no stand-in plugged in: every instance reports the engine
// missing, graphics calls succeed, and the layer's own check of live handles refuses misuse, never follows it.
#include "platform/touchengine/D3D11Device.h"
#include "platform/touchengine/TouchEngineHandles.h"
#include "platform/touchengine/TouchEngineHooks.h"
#include "tests/support/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
const char* const notAvailable = "TouchEngine is not available on this system";

struct Probe
{
    std::atomic<int> noticesWithErrors { 0 };
};

void onEvent (TEInstance*, TEEvent event, TEResult result, int64_t, int32_t, int64_t, int32_t, void* info)
{
    if (event == TEEventNotice && result == TEResultHasErrors)
        ++static_cast<Probe*> (info)->noticesWithErrors;
}

class TouchEngineLayerTest : public ::testing::Test
{
protected:
    // This program links no stand-in: what is tested here is what the viewer gets.
    void SetUp() override { ASSERT_EQ (TouchEngineHooks::get(), nullptr); }

    void TearDown() override
    {
        EXPECT_EQ (TouchEngineHandles::get().count(), 0) << "engine handles left unreleased";
        EXPECT_EQ (D3D11Device::getLiveCount(), 0) << "graphics devices left unreleased";
    }

    Probe probe;
};
} // namespace

TEST_F (TouchEngineLayerTest, InstancesReportTheEngineMissingAndNeverRun)
{
    D3D11Device* device = nullptr;
    ASSERT_EQ (D3D11CreateDevice (nullptr, D3DDriverTypeHardware, nullptr, d3d11CreateDeviceBgraSupport, nullptr, 0,
                                  d3d11SdkVersion, &device, nullptr, nullptr),
               d3dOk);
    TED3D11Context* context = nullptr;
    ASSERT_EQ (TED3D11ContextCreate (device, &context), TEResultSuccess);

    TEInstance* instance = nullptr;
    ASSERT_EQ (TEInstanceCreate (onEvent, nullptr, &probe, &instance), TEResultSuccess);
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (TEInstanceConfigure (instance, "/nowhere/show.tox", TETimeModeExternal), TEResultSuccess);
    EXPECT_EQ (TEInstanceLoad (instance), TEResultSuccess);
    EXPECT_TRUE (eventually ([this] { return probe.noticesWithErrors.load() == 1; }));

    TEErrorArray* errors = nullptr;
    ASSERT_EQ (TEInstanceGetErrors (instance, &errors), TEResultSuccess);
    ASSERT_NE (errors, nullptr);
    ASSERT_EQ (errors->count, 1);
    EXPECT_EQ (errors->errors[0].severity, TESeverityError);
    EXPECT_STREQ (errors->errors[0].description, notAvailable);

    EXPECT_EQ (TEInstanceAssociateGraphicsContext (instance, context), TEResultNotLoaded);
    EXPECT_EQ (TEInstanceResume (instance), TEResultNotLoaded);
    EXPECT_EQ (TEInstanceStartFrameAtTime (instance, 0, 60, false), TEResultNotRunning);

    TERelease_ (&errors);
    TERelease_ (&instance);
    TERelease_ (&context);
    device->Release();
}

TEST_F (TouchEngineLayerTest, ReleasedForeignAndMistakenHandlesAreRefused)
{
    // Made first, so that the handles released below cannot come back at their addresses.
    auto* table = TETableCreate();
    TEInstance* instance = nullptr;
    ASSERT_EQ (TEInstanceCreate (onEvent, nullptr, &probe, &instance), TEResultSuccess);

    TEInstance* released = nullptr;
    ASSERT_EQ (TEInstanceCreate (onEvent, nullptr, &probe, &released), TEResultSuccess);
    auto* const releasedInstance = released;
    TERelease_ (&released);
    auto* releasedTable = TETableCreate();
    auto* const staleTable = releasedTable;
    TERelease_ (&releasedTable);

    // Only the address of these may be looked at: following any of them would crash or corrupt memory.
    int notAHandle = 0;
    auto* const foreignTable = reinterpret_cast<TETable*> (&notAHandle);
    auto* const foreignInstance = reinterpret_cast<TEInstance*> (&notAHandle);
    auto* const tableAsInstance = reinterpret_cast<TEInstance*> (table);
    auto* const instanceAsTable = reinterpret_cast<TETable*> (instance);
    auto* const instanceAsBuffer = reinterpret_cast<TEFloatBuffer*> (instance);
    const float sample = 0.5f;
    const float* const channels[] { &sample };

    for (auto* notAnInstance : { releasedInstance, foreignInstance, tableAsInstance })
    {
        EXPECT_EQ (TEInstanceConfigure (notAnInstance, "/nowhere/show.tox", TETimeModeExternal), TEResultBadArgument);
        EXPECT_EQ (TEInstanceLoad (notAnInstance), TEResultBadArgument);
        EXPECT_EQ (TEInstanceLinkSetTableValue (notAnInstance, "inputs/decks", table), TEResultBadArgument);
    }
    for (auto* notATable : { staleTable, foreignTable, instanceAsTable })
    {
        EXPECT_EQ (TETableResize (notATable, 4, 5), TEResultBadArgument);
        EXPECT_EQ (TETableSetStringValue (notATable, 0, 0, "x"), TEResultBadArgument);
        EXPECT_EQ (TEInstanceLinkSetTableValue (instance, "inputs/decks", notATable), TEResultBadArgument);
    }
    EXPECT_EQ (TEFloatBufferSetValues (instanceAsBuffer, channels, 1), TEResultBadArgument);

    for (auto* notLive : { static_cast<TEObject*> (releasedInstance), static_cast<TEObject*> (foreignInstance),
                           static_cast<TEObject*> (staleTable), static_cast<TEObject*> (foreignTable) })
        TERelease_ (&notLive);

    ASSERT_EQ (TETableResize (table, 1, 1), TEResultSuccess);
    EXPECT_EQ (TETableSetStringValue (table, 1, 0, "x"), TEResultBadArgument) << "a cell outside the table";
    TERelease_ (&table);
    TERelease_ (&instance);
}
