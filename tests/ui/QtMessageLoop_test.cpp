/*
 * Exercises QtMessageLoop, which serves timers and posted work on Qt's event loop, first alone and
 * then under support::VqTimer. Callbacks run on the thread that calls Run or
 * ProcessPendingMessages, so the tests count ticks in plain local variables without a lock. Tests
 * that wait for a timer either poll through ProcessUntil or let the handler end Run with Quit.
 */
#include "ui/QtMessageLoop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <thread>
#include <vector>

#include "support/Comuni.h"
#include "support/VqTimer.h"

namespace ui {
namespace {

/// Processes messages until `done` holds; fails after a generous wall-clock limit so that a
/// broken loop shows as a failure, not a hang.
template <typename Done>
bool ProcessUntil(QtMessageLoop& loop, Done done) {
    // Twenty seconds, against timers of 10 milliseconds. The condition is tested before the limit,
    // so one that has just come true counts as success even if the time has run out.
    QDeadlineTimer limit(20000);
    while (!done()) {
        if (limit.hasExpired()) return false;
        loop.ProcessPendingMessages();
    }
    return true;
}

TEST(QtMessageLoop, TimersArePeriodicWithFreshIdentifiersNeverReused) {
    QtMessageLoop loop;
    std::vector<uint32_t> ticks;
    // An id of 0 asks for a new timer. The result is the new id, and 0 is kept for failure.
    const uint32_t a = loop.SetTimer(0, 10, [&](uint32_t id) { ticks.push_back(id); });
    const uint32_t b = loop.SetTimer(0, 10, [](uint32_t) {});
    EXPECT_NE(a, 0u);
    EXPECT_NE(b, 0u);
    EXPECT_NE(a, b);
    ASSERT_TRUE(ProcessUntil(loop, [&] { return ticks.size() >= 3; }));
    // Each tick passes the id of its own timer, so every recorded value must be a, although b is
    // running too.
    EXPECT_EQ(ticks, (std::vector<uint32_t>(ticks.size(), a)));

    EXPECT_TRUE(loop.KillTimer(b));
    EXPECT_FALSE(loop.KillTimer(b));
    const uint32_t c = loop.SetTimer(0, 10, [](uint32_t) {});
    EXPECT_NE(c, a);
    EXPECT_NE(c, b) << "an identifier is never reused";
    EXPECT_EQ(loop.SetTimer(9999, 10, [](uint32_t) {}), 0u) << "an unknown id creates nothing";
}

TEST(QtMessageLoop, ATimerKilledInItsCallbackGetsNoFurtherTick) {
    QtMessageLoop loop;
    int killed = 0;
    int other = 0;
    loop.SetTimer(0, 10, [&](uint32_t id) {
        ++killed;
        loop.KillTimer(id);
    });
    loop.SetTimer(0, 10, [&](uint32_t) { ++other; });
    // The second timer keeps ticking long after the first one would have ticked again.
    ASSERT_TRUE(ProcessUntil(loop, [&] { return other >= 10; }));
    EXPECT_EQ(killed, 1);
}

TEST(QtMessageLoop, SetTimerOnALiveIdReplacesIntervalAndCallback) {
    QtMessageLoop loop;
    int first = 0;
    int second = 0;
    // The first interval is 10000 times the second. If the second call replaced only the interval,
    // first would count; if it replaced only the callback, second would not reach 2 in time.
    const uint32_t id = loop.SetTimer(0, 100000, [&](uint32_t) { ++first; });
    EXPECT_EQ(loop.SetTimer(id, 10, [&](uint32_t) { ++second; }), id);
    ASSERT_TRUE(ProcessUntil(loop, [&] { return second >= 2; }));
    EXPECT_EQ(first, 0);
}

TEST(QtMessageLoop, ALateTimerGetsOneTickNotOnePerMissedInterval) {
    QtMessageLoop loop;
    int ticks = 0;
    loop.SetTimer(0, 10, [&](uint32_t) { ++ticks; });
    // Block the thread for many intervals without processing anything.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(ProcessUntil(loop, [&] { return ticks >= 1; }));
    // About 200 / 10 = 20 intervals have gone by. ProcessUntil looks at the count only between
    // calls, so further ticks delivered by the same call would show here as more than 1.
    EXPECT_EQ(ticks, 1);
}

TEST(QtMessageLoop, PostFromAnyThreadKeepsOrderAndRunEndsOnQuit) {
    QtMessageLoop loop;
    std::vector<int> seen;
    std::thread producer([&] {
        for (int i = 0; i < 1000; ++i) loop.Post([&seen, i] { seen.push_back(i); });
        // Sent after the posts from the same thread, so Run may return only once all 1000 have
        // run. The thread may also be done before Run starts, and nothing it queued may be lost
        // then.
        loop.Quit();
    });
    loop.Run();
    producer.join();
    ASSERT_EQ(seen.size(), 1000u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(seen[size_t(i)], i);
}

TEST(QtMessageLoop, AQuitBeforeRunMakesRunReturnAtOnce) {
    QtMessageLoop loop;
    loop.Quit();
    // Handles messages between Quit and Run, so a Quit treated as an ordinary message would be
    // used up here.
    loop.ProcessPendingMessages();
    loop.Run();  // would hang if the earlier Quit were lost
    SUCCEED();
}

TEST(QtMessageLoop, ProcessPendingMessagesRunsPostedWork) {
    QtMessageLoop loop;
    bool ran = false;
    loop.Post([&] { ran = true; });
    EXPECT_FALSE(ran) << "posted work waits for the loop";
    loop.ProcessPendingMessages();
    EXPECT_TRUE(ran);
}

// The engine's timers: one-shot ticks re-armed after the handler, on the Qt loop.
TEST(QtMessageLoop, DrivesVqTimerTicksUntilTheHandlerDisablesIt) {
    QtMessageLoop loop;
    support::Comuni comuni{loop};
    support::VqTimer timer{comuni};
    int ticks = 0;
    timer.TimerInterval(10);
    timer.OnTimerEvent([&] {
        if (++ticks == 3) {
            // The timer is re-armed after its handler returns, so disabling it in here must
            // prevent a fourth tick.
            timer.TimerEnabled(false);
            loop.Quit();
        }
    });
    timer.TimerEnabled(true);
    loop.Run();
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(timer.TimerEnabled());
    // Delivers whatever may still be queued after Run, to show that no late tick was left behind.
    loop.ProcessPendingMessages();
    EXPECT_EQ(ticks, 3);
}

TEST(QtMessageLoop, AVqTimerHandlerMayWaitOnTheLoopWithoutRunningTwice) {
    QtMessageLoop loop;
    support::Comuni comuni{loop};
    support::VqTimer timer{comuni};
    support::VqTimer other{comuni};
    int depth = 0;
    int deepest = 0;
    int ticks = 0;
    int otherTicks = 0;
    timer.TimerInterval(10);
    other.TimerInterval(10);
    other.OnTimerEvent([&] { ++otherTicks; });
    timer.OnTimerEvent([&] {
        ++depth;
        deepest = std::max(deepest, depth);
        // The window's waits: let messages run while this handler is still on the stack.
        const int target = otherTicks + 3;
        // Three ticks of other, which has the same interval, give timer time to come due again. If
        // it were re-armed before its handler returned, the handler would start a second time in
        // here and depth would reach 2.
        ProcessUntil(loop, [&] { return otherTicks >= target; });
        --depth;
        if (++ticks == 2) timer.TimerEnabled(false);
    });
    timer.TimerEnabled(true);
    other.TimerEnabled(true);
    ASSERT_TRUE(ProcessUntil(loop, [&] { return ticks == 2; }));
    other.TimerEnabled(false);
    EXPECT_EQ(deepest, 1) << "a handler never runs inside itself";
}

}  // namespace
}  // namespace ui
