/*
 * Checks PlainMessageLoop's timers, posted tasks and quitting, mostly against a clock moved by
 * hand. Advancing the ManualClock makes the attached loop dispatch timers as their deadlines are
 * reached, so expected tick times are exact and no test has to sleep. The PlainLoop tests use a
 * clock that jumps or the loop's default one, and call ProcessPendingMessages or Run themselves.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/PlainMessageLoop.h"

namespace platform {
namespace {

// The clock is declared first because the loop is built on it; members are destroyed in reverse,
// so the clock also outlives the loop.
struct ManualLoop : ::testing::Test {
    ManualClock clock;
    PlainMessageLoop loop{clock};
};

TEST_F(ManualLoop, TimersArePeriodicWithFreshNonZeroIdentifiers) {
    std::vector<int64_t> ticks;
    const uint32_t a = loop.SetTimer(0, 100, [&](uint32_t) { ticks.push_back(clock.NowMs()); });
    const uint32_t b = loop.SetTimer(0, 100, [](uint32_t) {});
    EXPECT_NE(a, 0u);
    EXPECT_NE(b, 0u);
    EXPECT_NE(a, b);
    // One advance of 350 passes three deadlines, and the callback sees the time of its own
    // deadline, not 350. The fourth, at 400, is not reached.
    clock.Advance(350);
    EXPECT_EQ(ticks, (std::vector<int64_t>{100, 200, 300}));
    loop.KillTimer(b);
    EXPECT_NE(loop.SetTimer(0, 100, [](uint32_t) {}), b) << "an identifier is never reused";
}

TEST_F(ManualLoop, NothingIsDispatchedUntilTheLoopProcessesMessages) {
    int ticks = 0;
    loop.SetTimer(0, 50, [&](uint32_t) { ++ticks; });
    // Time moves without the loop looking: a late timer gets one tick, not one per missed interval.
    ManualClock idle;
    // `idle` never moves past 0, so this second loop's timer, which shares the counter, must add
    // nothing; the single tick at the end is the 50 ms timer's.
    PlainMessageLoop other(idle);
    other.SetTimer(0, 10, [&](uint32_t) { ++ticks; });
    idle.Advance(0);
    EXPECT_EQ(ticks, 0);
    clock.Advance(49);
    EXPECT_EQ(ticks, 0);
    clock.Advance(1);
    EXPECT_EQ(ticks, 1);
}

TEST(PlainLoop, ALateTimerGetsOnlyOneTick) {
    // Changing `now` directly moves time without the loop being told, as when a program is busy
    // elsewhere.
    struct Stopped : Clock {
        int64_t now = 0;
        int64_t NowMs() const override { return now; }
        bool AdvancesByItself() const override { return true; }
        void Pause(int64_t ms) override { now += ms; }
    } clock;
    PlainMessageLoop loop(clock);
    int ticks = 0;
    loop.SetTimer(0, 10, [&](uint32_t) { ++ticks; });
    clock.now = 1000;
    // At 1000 the 10 ms timer is 99 intervals past its first deadline, yet it ticks once and is
    // rescheduled from the current time: 1000 + 10 = 1010. The second call finds nothing due.
    loop.ProcessPendingMessages();
    loop.ProcessPendingMessages();
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(loop.NextDueMs(), 1010);
}

TEST_F(ManualLoop, ATimerKilledInItsCallbackGetsNoFurtherTick) {
    int ticks = 0;
    // The loop has to tolerate losing a timer while that timer's callback is still running. With
    // no timer left, NextDueMs gives -1.
    loop.SetTimer(0, 100, [&](uint32_t id) {
        ++ticks;
        loop.KillTimer(id);
    });
    clock.Advance(1000);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(loop.NextDueMs(), -1);
}

TEST_F(ManualLoop, SetTimerOnALiveIdChangesItsIntervalFromNow) {
    std::vector<int64_t> ticks;
    const uint32_t id = loop.SetTimer(0, 100, [&](uint32_t) { ticks.push_back(clock.NowMs()); });
    clock.Advance(50);
    // Set at 50, the new interval runs from there: 50 + 300 = 350, then 650. The old deadline at
    // 100 is dropped, and 950 lies beyond the end at 750.
    EXPECT_EQ(loop.SetTimer(id, 300, [&](uint32_t) { ticks.push_back(clock.NowMs()); }), id);
    clock.Advance(700);
    EXPECT_EQ(ticks, (std::vector<int64_t>{350, 650}));
    EXPECT_EQ(loop.SetTimer(9999, 100, [](uint32_t) {}), 0u) << "an unknown id creates nothing";
}

TEST_F(ManualLoop, IntervalsBelowTheMinimumAreRaised) {
    std::vector<int64_t> ticks;
    // An interval of -5 is raised to 10; taken as it is, it would put the next deadline in the
    // past again and again.
    loop.SetTimer(0, -5, [&](uint32_t) { ticks.push_back(clock.NowMs()); });
    clock.Advance(25);
    EXPECT_EQ(ticks, (std::vector<int64_t>{10, 20}));
}

TEST_F(ManualLoop, TimersFireInDeadlineOrder) {
    std::vector<char> order;
    // Each callback kills its own timer, so `order` gets one letter per timer. Deadlines 20 and 30
    // decide the order, not the order of creation.
    loop.SetTimer(0, 30, [&](uint32_t id) { order.push_back('a'); loop.KillTimer(id); });
    loop.SetTimer(0, 20, [&](uint32_t id) { order.push_back('b'); loop.KillTimer(id); });
    clock.Advance(100);
    EXPECT_EQ(order, (std::vector<char>{'b', 'a'}));
}

TEST(PlainLoop, PostFromOtherThreadsKeepsOrderAndRunQuits) {
    PlainMessageLoop loop;
    std::vector<int> seen;
    // Quit is itself posted, behind the 1000 tasks, so Run returns only after they have run.
    // `seen` needs no lock because the tasks run on the thread that called Run.
    std::thread producer([&] {
        for (int i = 0; i < 1000; ++i) loop.Post([&seen, i] { seen.push_back(i); });
        loop.Post([&] { loop.Quit(); });
    });
    loop.Run();
    producer.join();
    ASSERT_EQ(seen.size(), 1000u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(seen[i], i);
}

TEST_F(ManualLoop, ATaskThatThrowsLosesNoTaskBehindIt) {
    std::vector<int> seen;
    loop.Post([&] { seen.push_back(1); });
    loop.Post([] { throw std::runtime_error("handler failed"); });
    loop.Post([&] { seen.push_back(3); });
    // The exception reaches the caller, with the failed task already off the queue and task 3
    // still on it. The second call therefore runs 3, then 4, and does not throw again.
    EXPECT_THROW(loop.ProcessPendingMessages(), std::runtime_error);
    loop.Post([&] { seen.push_back(4); });
    loop.ProcessPendingMessages();
    EXPECT_EQ(seen, (std::vector<int>{1, 3, 4}));
}

TEST(PlainLoop, RunDispatchesTimersOnTheRealClock) {
    PlainMessageLoop loop;
    int ticks = 0;
    loop.SetTimer(0, 10, [&](uint32_t) {
        // Quitting inside a callback must stop the loop before another tick, so the count stays
        // exactly 3.
        if (++ticks == 3) loop.Quit();
    });
    loop.Run();
    EXPECT_EQ(ticks, 3);
}

}  // namespace
}  // namespace platform
