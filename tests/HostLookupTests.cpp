#include "platform/HostLookup.h"
#include "tests/support/Eventually.h"

#include <gtest/gtest.h>

#include <thread>

TEST (HostLookup, ResolvesNamesAndRefusesWhatIsNoName)
{
    EXPECT_EQ (HostLookup::resolve ("localhost"), "127.0.0.1");
    EXPECT_EQ (HostLookup::resolve ("127.0.0.1"), "127.0.0.1");
    for (const auto& bad : { juce::String(), juce::String ("no such host"), juce::String::repeatedString ("a", 300) })
        EXPECT_EQ (HostLookup::resolve (bad), "") << bad.substring (0, 20);
}

TEST (HostLookup, OnlyTheNewestRequestAnswersAndCancelledOnesNever)
{
    HostLookup lookup;
    std::optional<HostLookup::Result> result;

    // Requests faster than lookups: the worker queues only the newest.
    for (int i = 0; i < 200; ++i)
        lookup.request (i % 2 == 0 ? "no such host" : "localhost");
    ASSERT_TRUE (eventually ([&] { return (result = lookup.takeResult()).has_value(); }));
    EXPECT_EQ (result->host, "localhost");
    EXPECT_EQ (result->address, "127.0.0.1");
    EXPECT_FALSE (lookup.takeResult().has_value()) << "given once";

    lookup.request ("localhost");
    lookup.cancel();
    EXPECT_FALSE (eventually ([&] { return lookup.takeResult().has_value(); }, 200));
}

TEST (HostLookup, DestroyedWhileALookupRunsItsWorkerStillEnds)
{
    const auto threads = []
    { return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories); };
    // A first thread of the process may start helpers that stay (ThreadSanitizer's): count after one.
    std::thread ([] {}).join();
    const int before = threads();
    ASSERT_GT (before, 0);

    for (int i = 0; i < 50; ++i)
    {
        HostLookup lookup;
        lookup.request ("localhost");
    }
    // Each worker outlives its lookup by its own hold on the state, and then ends: none is left behind.
    EXPECT_TRUE (eventually ([&] { return threads() <= before; }, 10000))
        << threads() << " threads, " << before << " before";
}
