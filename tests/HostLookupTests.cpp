#include "platform/HostLookup.h"
#include "tests/support/Eventually.h"

#include <gtest/gtest.h>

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

TEST (HostLookup, DestroyedWhileALookupRuns)
{
    for (int i = 0; i < 50; ++i)
    {
        HostLookup lookup;
        lookup.request ("localhost");
    }
    SUCCEED() << "the workers finish on their own";
}
