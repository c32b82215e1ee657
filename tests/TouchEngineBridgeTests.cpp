#include "outputs/TouchEngineBridge.h"
#include "tests/support/TempHome.h"
#include "tests/support/touchengine/TouchEngineStandIn.h"

#include "tests/support/Eventually.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace
{
using Decks = std::array<DeckSnapshot, TouchEngineBridge::deckCount>;
using Clock = std::chrono::steady_clock;
constexpr int waitLimitMs = 5000; // generous: ThreadSanitizer slows the event threads a lot

const juce::String loaded = "Loaded.";
const juce::String configureFailed = "TouchEngine: failed to configure the .tox file.";
const juce::String graphicsFailed = "TouchEngine: failed to create the graphics context.";
const juce::String notAvailable = "Error: TouchEngine is not available on this system";

TouchEngineStandIn& standIn()
{
    return TouchEngineStandIn::get();
}

template <typename Condition>
bool eventually (Condition condition)
{
    return ::eventually (condition, waitLimitMs, 1);
}

std::string joined (const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

TouchEngineScript::Link floatBuffer (std::string id, TELinkDomain domain = TELinkDomainOperator)
{
    return { std::move (id), TELinkTypeFloatBuffer, domain };
}

TouchEngineScript::Link table (std::string id, TELinkDomain domain = TELinkDomainOperator)
{
    return { std::move (id), TELinkTypeTable, domain };
}

/** A bridge over the stand-in engine, with two .tox files to choose from. Every test ends by checking that
    the bridge broke none of the engine's rules and released everything it obtained. */
class TouchEngineBridgeTest : public ::testing::Test
{
protected:
    TempHome home;
    juce::File show = home.folder().getChildFile ("show.tox");
    juce::File other = home.folder().getChildFile ("other.tox");
    std::unique_ptr<TouchEngineBridge> bridge;

    void SetUp() override
    {
        standIn().select (true);
        standIn().reset();
        ASSERT_TRUE (show.replaceWithText ("component"));
        ASSERT_TRUE (other.replaceWithText ("component"));
        bridge = std::make_unique<TouchEngineBridge>();
    }

    void TearDown() override
    {
        bridge.reset();
        const auto journal = standIn().getJournal();
        EXPECT_TRUE (journal.misuse.empty()) << joined (journal.misuse);
        EXPECT_EQ (journal.liveObjects, 0) << "engine handles left unreleased";
        EXPECT_EQ (D3D11Device::getLiveCount(), 0) << "graphics devices left unreleased";
    }

    static void script (const std::function<void (TouchEngineScript&)>& change)
    {
        TouchEngineScript s;
        change (s);
        standIn().setScript (s);
    }

    /** A new bridge over an engine that follows the script, with an empty journal. */
    void fresh (const std::function<void (TouchEngineScript&)>& change = [] (TouchEngineScript&) {})
    {
        bridge.reset();
        standIn().reset();
        script (change);
        bridge = std::make_unique<TouchEngineBridge>();
    }

    /** As the main component applies settings: the file first, then the switch. */
    void apply (const juce::File& file, bool enabled)
    {
        bridge->setToxFile (file == juce::File() ? juce::String() : file.getFullPathName());
        bridge->setEnabled (enabled);
    }

    bool statusBecomes (const juce::String& expected)
    {
        return eventually ([&] { return bridge->getStatus() == expected; });
    }

    /** Calls update as the timer pass would until one frame has started with the decks. */
    bool runFrame (const Decks& decks = {})
    {
        const auto before = standIn().getJournal().frames.size();
        return eventually (
            [&]
            {
                bridge->update (decks);
                return standIn().getJournal().frames.size() > before;
            });
    }

    /** Passes that start no frame: the bridge is not running. */
    bool noFrameStarts()
    {
        for (int pass = 0; pass < 20; ++pass)
        {
            bridge->update ({});
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        return standIn().getJournal().frames.empty();
    }

    static bool instanceAlive() { return standIn().getJournal().liveObjects > 0; }
};
} // namespace

// ---------------------------------------------------------------------------------------------------------
// Loading and the status text

struct LoadCase
{
    const char* name;
    std::function<void (TouchEngineScript&)> scripted;
    juce::String status;
    bool runs;
};

TEST_F (TouchEngineBridgeTest, StatusAfterLoading)
{
    using Error = TouchEngineScript::Error;
    const std::vector<LoadCase> cases {
        { "clean load", [] (TouchEngineScript&) {}, loaded, true },
        { "configure refused", [] (TouchEngineScript& s) { s.configureResult = TEResultFailed; }, configureFailed,
          false },
        { "device fails", [] (TouchEngineScript& s) { s.deviceResult = d3dErrorUnsupported; }, graphicsFailed, false },
        { "context fails", [] (TouchEngineScript& s) { s.contextResult = TEResultFailed; }, graphicsFailed, false },
        { "association fails", [] (TouchEngineScript& s) { s.associateResult = TEResultFailed; }, graphicsFailed,
          false },
        { "an error at a location and a warning without one",
          [] (TouchEngineScript& s) {
              s.errors = { Error { TESeverityError, "x", "/a" }, Error { TESeverityWarning, "y", std::nullopt } };
          },
          "Error: x (/a)\nWarning: y", true },
        { "warnings alone are shown like errors",
          [] (TouchEngineScript& s) {
              s.errors = { Error { TESeverityWarning, "slow", "" } };
          },
          "Warning: slow", true },
        { "severity-0 entries only leave the status",
          [] (TouchEngineScript& s) {
              s.errors = { Error { TESeverityNone, "fine", "/a" } };
          },
          loaded, true },
        { "no description", [] (TouchEngineScript& s) { s.errors = { Error { TESeverityError } }; }, "Error:", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        fresh (c.scripted);

        apply (show, true);
        EXPECT_TRUE (statusBecomes (c.status)) << "status: " << bridge->getStatus();
        EXPECT_TRUE (c.runs ? runFrame() : noFrameStarts());

        const auto journal = standIn().getJournal();
        EXPECT_EQ (journal.count ("TEInstanceLoad"), c.status == configureFailed ? 0 : 1);
        EXPECT_EQ (journal.count ("TEInstanceResume"), c.runs ? 1 : 0);
        EXPECT_TRUE (journal.misuse.empty()) << joined (journal.misuse);
    }
}

// What the program gets on this system: an engine that runs nothing says so, as an error, and no frame
// is ever started; the text stays when the output is turned off, and every handle is released.
TEST_F (TouchEngineBridgeTest, WithoutTheStandInTheEngineIsReportedNotAvailable)
{
    bridge.reset();
    standIn().select (false);
    bridge = std::make_unique<TouchEngineBridge>();

    apply (show, true);
    EXPECT_TRUE (statusBecomes (notAvailable)) << "status: " << bridge->getStatus();
    apply (show, true);
    apply (other, true);
    EXPECT_TRUE (statusBecomes (notAvailable)) << "status: " << bridge->getStatus();
    for (int pass = 0; pass < 20; ++pass, std::this_thread::sleep_for (std::chrono::milliseconds (1)))
        bridge->update ({});
    EXPECT_EQ (bridge->getStatus(), notAvailable);

    apply (other, false);
    EXPECT_EQ (bridge->getStatus(), notAvailable);
    const auto journal = standIn().getJournal();
    EXPECT_EQ (journal.count ("TEInstanceLoad"), 2) << "the same file is not loaded again";
    EXPECT_EQ (journal.count ("TEInstanceResume"), 0);
    EXPECT_EQ (journal.count ("TEInstanceStartFrameAtTime"), 0);
}

TEST_F (TouchEngineBridgeTest, MissingFileCannotBeConfigured)
{
    apply (home.folder().getChildFile ("gone.tox"), true);
    EXPECT_EQ (bridge->getStatus(), configureFailed);
}

TEST_F (TouchEngineBridgeTest, RefusedLoadIsRetriedOnTheNextApply)
{
    script ([] (TouchEngineScript& s) { s.loadResult = TEResultFailed; });
    apply (show, true);
    EXPECT_EQ (bridge->getStatus(), "");
    EXPECT_TRUE (noFrameStarts());

    standIn().setScript ({});
    apply (show, true); // the same file: tried again, since the refused load never counted
    EXPECT_TRUE (statusBecomes (loaded));
    EXPECT_TRUE (runFrame());
    EXPECT_EQ (standIn().getJournal().count ("TEInstanceLoad"), 2);
}

TEST_F (TouchEngineBridgeTest, FailedCreationLeavesTheLastStatus)
{
    script ([] (TouchEngineScript& s) { s.configureResult = TEResultFailed; });
    apply (show, true);
    ASSERT_EQ (bridge->getStatus(), configureFailed);

    script ([] (TouchEngineScript& s) { s.createResult = TEResultFailed; });
    apply (other, true);
    EXPECT_EQ (bridge->getStatus(), configureFailed);
    EXPECT_FALSE (instanceAlive());
}

// ---------------------------------------------------------------------------------------------------------
// Applying settings

struct Apply
{
    const char* file; // "show", "other" or "" (none)
    bool enabled;
};

struct ApplyCase
{
    const char* name;
    std::vector<Apply> steps;
    std::vector<const char*> configured; // files the engine was asked to configure, in order
    bool runningAtEnd;
    bool statusKept; // "Loaded." from the first step is still shown
};

TEST_F (TouchEngineBridgeTest, ApplyingSettings)
{
    const std::vector<ApplyCase> cases {
        { "enabled with an empty file unloads", { { "show", true }, { "", true } }, { "show" }, false, true },
        { "the same file again does nothing", { { "show", true }, { "show", true } }, { "show" }, true, true },
        { "turning off unloads and keeps the last status",
          { { "show", true }, { "show", false } },
          { "show" },
          false,
          true },
        { "off plus a new file loads the new file, then unloads",
          { { "show", true }, { "other", false } },
          { "show", "other" },
          false,
          false },
        { "a new file while enabled is loaded",
          { { "show", true }, { "other", true } },
          { "show", "other" },
          true,
          false },
        { "switching on with a file loads it", { { "show", false }, { "show", true } }, { "show" }, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        fresh();

        for (const auto& step : c.steps)
        {
            const auto file = juce::String (step.file) == "show"    ? show
                              : juce::String (step.file) == "other" ? other
                                                                    : juce::File();
            apply (file, step.enabled);
            if (step.enabled && file != juce::File())
            {
                ASSERT_TRUE (statusBecomes (loaded));
            }
        }

        const auto journal = standIn().getJournal();
        std::vector<std::string> expected;
        for (const auto* name : c.configured)
            expected.push_back ((juce::String (name) == "show" ? show : other).getFullPathName().toStdString());
        EXPECT_EQ (journal.configuredFiles, expected);
        EXPECT_EQ (journal.count ("TEInstanceCreate"), (int) c.configured.size());
        if (c.runningAtEnd)
        {
            EXPECT_TRUE (runFrame());
        }
        else
        {
            EXPECT_FALSE (instanceAlive());
        }
        if (c.statusKept)
        {
            EXPECT_EQ (bridge->getStatus(), loaded);
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// What the component receives

TEST_F (TouchEngineBridgeTest, TableGoesOnlyWhenATitleChanges)
{
    apply (show, true);
    ASSERT_TRUE (statusBecomes (loaded));

    Decks decks;
    ASSERT_TRUE (runFrame (decks));
    EXPECT_EQ (standIn().getJournal().tableSends.count ("inputs/decks"), 0u) << "all titles still empty";

    decks[1] = { juce::String::fromUTF8 ("Caf\xc3\xa9"), "Artist", "Album", 128.0, 0.5, 1 };
    decks[2].bpm = -3.456;
    ASSERT_TRUE (runFrame (decks));
    auto journal = standIn().getJournal();
    EXPECT_EQ (journal.tableSends["inputs/decks"], 1);
    const TouchEngineJournal::TableValue expected {
        { "Title", "", "Caf\xc3\xa9", "", "" },
        { "Artist", "", "Artist", "", "" },
        { "Album", "", "Album", "", "" },
        { "BPM", "0.00", "128.00", "-3.46", "0.00" },
    };
    EXPECT_EQ (journal.tables["inputs/decks"], expected);

    decks[1].artist = "Someone else";
    decks[1].album = "Another";
    decks[1].bpm = 130.0;
    ASSERT_TRUE (runFrame (decks));
    EXPECT_EQ (standIn().getJournal().tableSends["inputs/decks"], 1) << "no title changed";

    decks[1].title = {};
    ASSERT_TRUE (runFrame (decks));
    journal = standIn().getJournal();
    EXPECT_EQ (journal.tableSends["inputs/decks"], 2) << "a title that becomes empty is a change";
    EXPECT_EQ (journal.tables["inputs/decks"][0][2], "");
    EXPECT_EQ (journal.tables["inputs/decks"][3][2], "130.00");
}

TEST_F (TouchEngineBridgeTest, PositionsAndBeatsGoWithEveryFrame)
{
    apply (show, true);
    ASSERT_TRUE (statusBecomes (loaded));

    Decks decks;
    for (int frame = 1; frame <= 3; ++frame)
    {
        for (int k = 0; k < 4; ++k)
        {
            decks[(size_t) k].normalizedPosition = 0.125 * frame + 0.25 * k;
            decks[(size_t) k].beat = (frame + k) % 4 + 1;
        }
        ASSERT_TRUE (runFrame (decks));

        auto journal = standIn().getJournal();
        EXPECT_EQ (journal.floatBufferSends["inputs/positions"], frame);
        EXPECT_EQ (journal.floatBufferSends["inputs/beats"], frame);
        for (const auto* link : { "inputs/positions", "inputs/beats" })
        {
            const auto& buffer = journal.floatBuffers[link];
            EXPECT_EQ (buffer.rate, -1.0);
            EXPECT_EQ (buffer.capacity, 1u);
            EXPECT_EQ (buffer.channelNames, (std::vector<std::string> { "deck1", "deck2", "deck3", "deck4" }));
        }
        for (size_t k = 0; k < 4; ++k)
        {
            EXPECT_EQ (journal.floatBuffers["inputs/positions"].channels[k],
                       std::vector<float> { (float) decks[k].normalizedPosition });
            EXPECT_EQ (journal.floatBuffers["inputs/beats"].channels[k], std::vector<float> { (float) decks[k].beat });
        }
    }
}

enum class Gets
{
    table,
    positions,
    beats,
    nothing
};

struct LinkSetCase
{
    const char* name;
    std::vector<TouchEngineScript::LinkGroup> inputs;
    std::map<std::string, Gets> expected;
};

TEST_F (TouchEngineBridgeTest, InputsFoundInTheComponent)
{
    using G = TouchEngineScript::LinkGroup;
    const std::vector<LinkSetCase> cases {
        { "one float buffer gets the positions only",
          { G { "g", { floatBuffer ("p") } } },
          { { "p", Gets::positions } } },
        { "a third float buffer and a second table get nothing",
          { G { "g", { table ("t1"), floatBuffer ("f1"), table ("t2"), floatBuffer ("f2"), floatBuffer ("f3") } } },
          { { "t1", Gets::table },
            { "f1", Gets::positions },
            { "t2", Gets::nothing },
            { "f2", Gets::beats },
            { "f3", Gets::nothing } } },
        { "links outside the operators are passed over",
          { G { "g",
                { table ("pt", TELinkDomainParameter), floatBuffer ("pf", TELinkDomainParameter), table ("t"),
                  floatBuffer ("a"), floatBuffer ("b") } } },
          { { "pt", Gets::nothing },
            { "pf", Gets::nothing },
            { "t", Gets::table },
            { "a", Gets::positions },
            { "b", Gets::beats } } },
        { "inputs are counted across groups in order",
          { G { "g1", { floatBuffer ("a") } }, G { "g2", { table ("t"), floatBuffer ("b") } } },
          { { "a", Gets::positions }, { "t", Gets::table }, { "b", Gets::beats } } },
        { "a group without children and a link without info are skipped",
          { G { "g1", { floatBuffer ("x") }, true },
            G { "g2",
                { { "broken", TELinkTypeFloatBuffer, TELinkDomainOperator, true },
                  floatBuffer ("a"),
                  floatBuffer ("b") } } },
          { { "x", Gets::nothing }, { "broken", Gets::nothing }, { "a", Gets::positions }, { "b", Gets::beats } } },
        { "no inputs at all", {}, {} },
    };

    Decks decks;
    for (size_t k = 0; k < 4; ++k)
    {
        decks[k].title = "Track " + juce::String (k + 1);
        decks[k].normalizedPosition = 0.1 * (double) (k + 1);
        decks[k].beat = (int32_t) k + 1;
    }
    std::vector<std::vector<float>> positions, beats;
    for (const auto& deck : decks)
    {
        positions.push_back ({ (float) deck.normalizedPosition });
        beats.push_back ({ (float) deck.beat });
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        fresh ([&] (TouchEngineScript& s) { s.inputs = c.inputs; });
        apply (show, true);
        ASSERT_TRUE (statusBecomes (loaded));
        ASSERT_TRUE (runFrame (decks));

        auto journal = standIn().getJournal();
        for (const auto& [link, gets] : c.expected)
        {
            SCOPED_TRACE (link);
            EXPECT_EQ (journal.tables.count (link), gets == Gets::table ? 1u : 0u);
            EXPECT_EQ (journal.floatBuffers.count (link), gets == Gets::positions || gets == Gets::beats ? 1u : 0u);
            if (gets == Gets::positions || gets == Gets::beats)
            {
                EXPECT_EQ (journal.floatBuffers[link].channels, gets == Gets::positions ? positions : beats);
            }
        }
        EXPECT_TRUE (journal.misuse.empty()) << joined (journal.misuse);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Frames

TEST_F (TouchEngineBridgeTest, FrameTimesCountOnAcrossReloads)
{
    apply (show, true);
    ASSERT_TRUE (statusBecomes (loaded));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (runFrame());

    apply (show, false);
    apply (show, true);
    ASSERT_TRUE (statusBecomes (loaded));
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE (runFrame());

    std::vector<TouchEngineJournal::Frame> expected;
    for (int64_t t = 0; t < 5; ++t)
        expected.push_back ({ t, 60, false });
    EXPECT_EQ (standIn().getJournal().frames, expected);

    // Only a new bridge starts again at 0.
    bridge = std::make_unique<TouchEngineBridge>();
    apply (show, true);
    ASSERT_TRUE (statusBecomes (loaded));
    ASSERT_TRUE (runFrame());
    EXPECT_EQ (standIn().getJournal().frames.back().timeValue, 0);
}

TEST_F (TouchEngineBridgeTest, OneFrameInFlightAtATime)
{
    script ([] (TouchEngineScript& s) { s.frameDelayMs = 300; });
    apply (show, true);
    ASSERT_TRUE (statusBecomes (loaded));
    ASSERT_TRUE (runFrame());

    for (int pass = 0; pass < 20; ++pass)
        bridge->update ({});
    EXPECT_EQ (standIn().getJournal().frames.size(), 1u) << "passes are skipped while the frame runs";

    EXPECT_TRUE (runFrame()) << "the next pass after the frame finished starts the next frame";
}

TEST_F (TouchEngineBridgeTest, FrameThatFailsToStartIsTriedAgain)
{
    script ([] (TouchEngineScript& s) { s.startFrameResult = TEResultFailed; });
    apply (show, true);
    ASSERT_TRUE (statusBecomes (loaded));

    for (int pass = 0; pass < 3; ++pass)
        bridge->update ({});
    EXPECT_EQ (standIn().getJournal().count ("TEInstanceStartFrameAtTime"), 3);
    EXPECT_EQ (bridge->getStatus(), loaded);
}

TEST_F (TouchEngineBridgeTest, ErrorsOfFailedFramesAreCollectedAtMostOncePerSecond)
{
    script (
        [] (TouchEngineScript& s)
        {
            s.frameResult = TEResultFailed;
            s.errors = { { TESeverityWarning, "dropped a frame", std::nullopt } };
        });
    const auto start = Clock::now();
    apply (show, true);
    ASSERT_TRUE (statusBecomes ("Warning: dropped a frame"));

    // Three frames at least: the event thread has then finished with the first one's failure.
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE (runFrame());

    // The load collects twice: for its result, and once the inputs are known.
    const auto collections = standIn().getJournal().count ("TEInstanceGetErrors") - 2;
    const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start).count();
    EXPECT_GE (collections, 1) << "a failed frame collects the errors";
    EXPECT_LE (collections, 1 + elapsedMs / 1000) << "at most once per second";
}

// ---------------------------------------------------------------------------------------------------------
// Tear-down

TEST_F (TouchEngineBridgeTest, EventsAfterDestructionBeganAreIgnored)
{
    // The engine delivers an event with errors to report in the middle of the instance's suspension. When
    // the bridge is merely unloading it collects them; when it is being destroyed it must not.
    for (const bool destroy : { false, true })
    {
        SCOPED_TRACE (destroy ? "destroying" : "unloading");
        fresh (
            [] (TouchEngineScript& s)
            {
                s.noticeOnSuspend = true;
                s.errors = { { TESeverityError, "late", std::nullopt } };
            });
        apply (show, true);
        ASSERT_TRUE (statusBecomes ("Error: late"));
        ASSERT_TRUE (runFrame()); // loaded, so tearing down suspends the instance

        if (destroy)
            bridge.reset();
        else
            apply (show, false);

        const auto calls = standIn().getJournal().calls;
        const auto suspended = std::find (calls.begin(), calls.end(), "TEInstanceSuspend");
        ASSERT_NE (suspended, calls.end());
        EXPECT_EQ (std::count (suspended, calls.end(), "TEInstanceGetErrors"), destroy ? 0 : 1);
    }
}
