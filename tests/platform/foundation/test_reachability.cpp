/*
 * Reachability::current() returns the instance installed in the test environment and otherwise one
 * shared system instance. The fake answers from public fields that it reads at each call, so
 * changes show up at once.
 */
#include "platform/foundation/Reachability.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using foundation::FakeReachability;
using foundation::Reachability;

TEST(Reachability, CurrentAnswersTheInstalledFake)
{
    testsupport::TestEnvironment env;
    auto fake = std::make_shared<FakeReachability>();
    fake->status = Reachability::Status::ReachableViaWWAN;
    fake->required = true;
    env.env().set<Reachability>(fake);
    EXPECT_EQ(Reachability::current(), fake);
    EXPECT_EQ(Reachability::current()->currentStatus(), Reachability::Status::ReachableViaWWAN);
    EXPECT_TRUE(Reachability::current()->connectionRequired());
    fake->status = Reachability::Status::NotReachable;
    EXPECT_EQ(Reachability::current()->currentStatus(), Reachability::Status::NotReachable);

    // Clearing the installed instance makes current() return the system one, and the same pointer
    // comes back on every call.
    env.env().set<Reachability>(nullptr);
    auto system = Reachability::current();
    ASSERT_TRUE(system);
    EXPECT_NE(system, fake);
    EXPECT_EQ(Reachability::current(), system) << "one system instance";
}

// The system implementation must return one of the three states without throwing, and it must
// report that its flags are available.
TEST(Reachability, SystemAnswerNeverThrows)
{
    foundation::SystemReachability system;
    const auto s = system.currentStatus();
    EXPECT_TRUE(s == Reachability::Status::NotReachable || s == Reachability::Status::ReachableViaWiFi
                || s == Reachability::Status::ReachableViaWWAN);
    (void)system.connectionRequired();
    EXPECT_TRUE(system.flagsAvailable());
}
