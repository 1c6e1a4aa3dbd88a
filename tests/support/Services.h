#pragma once

#include <QtGlobal>

#include <gtest/gtest.h>

namespace testsupport {

// scripts/test started the test services (it sets MURMELO_TEST_SERVICES=1): from then on a
// service a test needs and does not find is a fault, not a reason to skip.
inline bool servicesStarted()
{
    return qEnvironmentVariable("MURMELO_TEST_SERVICES") == QLatin1String("1");
}

} // namespace testsupport

// Ends the test when a service it needs is missing: a failure under scripts/test, which
// started the services, else a skip. Use in the test body or in SetUp.
#define MURMELO_NEEDS_SERVICE(available, what)                                                                         \
    do {                                                                                                               \
        if (!(available)) {                                                                                            \
            if (testsupport::servicesStarted())                                                                        \
                FAIL() << "missing " << what << ", though scripts/test started the test services";                     \
            else                                                                                                       \
                GTEST_SKIP() << "needs " << what << " (scripts/test starts it)";                                       \
        }                                                                                                              \
    } while (0)
