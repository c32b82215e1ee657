#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

/** Set (to anything but "0") by `make test`: a test that cannot run on this machine then fails instead of
    skipping, so that a leftover simulator holding a port or a JACK server that does not start is seen. */
inline constexpr const char* everyTestMustRunVariable = "KESTRIN_EVERY_TEST_MUST_RUN";

inline bool everyTestMustRun()
{
    const char* value = std::getenv (everyTestMustRunVariable);
    return value != nullptr && *value != '\0' && std::strcmp (value, "0") != 0;
}

/** Ends a test (or its SetUp) that this machine cannot run, with the reason streamed as for GTEST_SKIP:
    a skip when a developer runs the test program by hand, a failure under `make test`. */
#define KESTRIN_SKIP_OR_FAIL(reason)                                                                                   \
    do                                                                                                                 \
    {                                                                                                                  \
        if (everyTestMustRun())                                                                                        \
            FAIL() << "this test cannot run here: " << reason << "\n(" << everyTestMustRunVariable                    \
                   << " is set, as `make test` does, so this fails instead of skipping; fix the cause, or run the "   \
                      "test program by hand to skip it)";                                                              \
        GTEST_SKIP() << reason;                                                                                        \
    } while (false)
