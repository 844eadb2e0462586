/*
 * Runs AttendiCondizione against a ManualClock, so limits and timers are measured in simulated
 * time. The waits themselves move the clock forward and let the loop run its posted work and
 * timers, until the condition holds or the limit has passed.
 */
#include "support/AttesaCondizione.h"

#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/PlainMessageLoop.h"

namespace support {
namespace {

using std::chrono::milliseconds;

struct Attesa : ::testing::Test {
    platform::ManualClock clock;
    platform::PlainMessageLoop loop{clock};
};

TEST_F(Attesa, AConditionAlreadyTrueIsCheckedOnceAndNeverPauses) {
    int controlli = 0;
    EXPECT_TRUE(AttendiCondizione(loop, clock, [&] { return ++controlli > 0; }, milliseconds(0)));
    EXPECT_EQ(controlli, 1);
    EXPECT_EQ(clock.NowMs(), 0);
}

TEST_F(Attesa, GivesUpWhenItsLimitHasPassedOnTheClock) {
    EXPECT_FALSE(AttendiCondizione(loop, clock, [] { return false; }, milliseconds(0)));
    EXPECT_FALSE(AttendiCondizione(loop, clock, [] { return false; }, milliseconds(1000)));
    EXPECT_GE(clock.NowMs(), 1000);
    // Twenty pauses of 50 ms reach 1000; one more would still fit below 1100.
    EXPECT_LT(clock.NowMs(), 1100) << "pauses of 50 ms, not more";
}

TEST_F(Attesa, PostedWorkAndTimersRunWhileItWaits) {
    bool fatto = false;
    loop.Post([&] { fatto = true; });
    EXPECT_TRUE(AttendiCondizione(loop, clock, [&] { return fatto; }, milliseconds(10000)));

    const int64_t inizio = clock.NowMs();
    int tick = 0;
    loop.SetTimer(0, 250, [&](uint32_t) { ++tick; });
    EXPECT_TRUE(AttendiCondizione(loop, clock, [&] { return tick == 2; }, milliseconds(10000)));
    // Two ticks of 250 ms, a multiple of the 50 ms pause, so the end is exact.
    EXPECT_EQ(clock.NowMs(), inizio + 500);
}

}  // namespace
}  // namespace support
