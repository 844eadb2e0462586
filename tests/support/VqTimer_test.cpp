/*
 * Drives VqTimer through simulated time: ManualClock.Advance moves the clock and the message loop
 * delivers the ticks that fall due, so the tests need no real waiting. An enabled timer has an
 * entry in the registry comuni.gobjTimerList, keyed by its current identifier. The entry is taken
 * out before the handler runs, and a new one is made afterwards if the timer is still enabled. The
 * tests compare exact tick times and registry counts, also when a handler disables, changes,
 * destroys or throws.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/PlainMessageLoop.h"
#include "support/Comuni.h"
#include "support/VqTimer.h"

namespace support {
namespace {

// Holds the clock, loop and registry shared by the timers of one test, and checks after each test
// that nothing was left behind. Timers are locals of the test body, so they are already destroyed
// when TearDown runs, and an entry still present there is one that the destructor failed to
// remove.
struct TimerSuOrologio : ::testing::Test {
    void SetUp() override { base = Registrati(); }
    void TearDown() override {
        EXPECT_EQ(Registrati(), base) << "a timer left its registry entry behind";
        // A result of -1 means that the loop has no timer waiting.
        EXPECT_EQ(loop.NextDueMs(), -1) << "a thread timer is still running";
    }

    /// Records the clock time of every tick of `timer`.
    void Registra(VqTimer& timer, std::vector<int64_t>& tick) {
        // The vector is captured by reference, so the timer must not tick after that vector is
        // gone. Tests that use this helper disable the timer before they return.
        timer.OnTimerEvent([&] { tick.push_back(clock.NowMs()); });
    }

    int32_t Registrati() const { return comuni.gobjTimerList.Count(); }

    // Declaration order matters: the loop is built on the clock and comuni on the loop, and they
    // are destroyed in the reverse order.
    platform::ManualClock clock;
    platform::PlainMessageLoop loop{clock};
    Comuni comuni{loop};
    int32_t base = 0;
};

TEST_F(TimerSuOrologio, ANewTimerIsDisabledAt250AndNegativeIntervalsBecomeZero) {
    VqTimer timer{comuni};
    EXPECT_EQ(timer.TimerInterval(), 250);
    EXPECT_FALSE(timer.TimerEnabled());
    // A negative interval is stored as 0 rather than refused, down to INT32_MIN, whose sign cannot
    // be flipped within 32 bits.
    for (int32_t valore : {-5, -1, INT32_MIN}) {
        timer.TimerInterval(valore);
        EXPECT_EQ(timer.TimerInterval(), 0) << valore;
    }
    timer.TimerInterval(INT32_MAX);
    EXPECT_EQ(timer.TimerInterval(), INT32_MAX);
}

TEST_F(TimerSuOrologio, EnabledAndDisabledBeforeTheFirstTickRaisesNothing) {
    VqTimer timer{comuni};
    std::vector<int64_t> tick;
    Registra(timer, tick);
    timer.TimerEnabled(true);
    timer.TimerEnabled(true);  // unchanged: no second timer
    EXPECT_EQ(Registrati(), base + 1);
    // One millisecond short of the default interval of 250, so no tick is due yet.
    clock.Advance(249);
    timer.TimerEnabled(false);
    EXPECT_EQ(Registrati(), base);
    clock.Advance(5000);
    EXPECT_TRUE(tick.empty());
    EXPECT_FALSE(timer.TimerEnabled());
}

TEST_F(TimerSuOrologio, EachTickIsArmedAfreshAndUnregisteredWhileTheHandlerRuns) {
    VqTimer timer{comuni};
    timer.TimerInterval(100);
    std::vector<int64_t> tick;
    std::vector<int32_t> idDurante;
    timer.OnTimerEvent([&] {
        tick.push_back(clock.NowMs());
        // Counts the entries while the handler runs; the expected 0 shows that the entry is gone
        // by then.
        idDurante.push_back(Registrati() - base);
    });
    timer.TimerEnabled(true);
    // Position 1 is the lowest key, which is this timer's identifier because no other timer is
    // registered here.
    std::vector<int32_t> identificativi{comuni.gobjTimerList.KeyByIndex(1)};
    for (int i = 0; i < 3; ++i) {
        clock.Advance(100);
        ASSERT_EQ(Registrati(), base + 1);
        identificativi.push_back(comuni.gobjTimerList.KeyByIndex(1));
    }
    EXPECT_EQ(tick, (std::vector<int64_t>{100, 200, 300}));
    EXPECT_EQ(idDurante, (std::vector<int32_t>{0, 0, 0}));
    for (size_t i = 1; i < identificativi.size(); ++i) {
        // Only neighbouring identifiers are compared, so the test does not forbid an old one from
        // coming back later.
        EXPECT_NE(identificativi[i], identificativi[i - 1]) << "arming " << i;
        EXPECT_NE(identificativi[i], 0);
    }
    timer.TimerEnabled(false);
}

TEST_F(TimerSuOrologio, AHandlerThatDisablesGetsNoFurtherTick) {
    VqTimer timer{comuni};
    timer.TimerInterval(100);
    std::vector<int64_t> tick;
    timer.OnTimerEvent([&] {
        tick.push_back(clock.NowMs());
        timer.TimerEnabled(false);
    });
    timer.TimerEnabled(true);
    // Ten intervals of 100 ms fit in here, but the handler clears the flag at the first tick and
    // nothing is armed again.
    clock.Advance(1000);
    EXPECT_EQ(tick, (std::vector<int64_t>{100}));
    EXPECT_FALSE(timer.TimerEnabled());
}

TEST_F(TimerSuOrologio, OnlyTheFlagAsTheHandlerLeavesItCounts) {
    VqTimer timer{comuni};
    timer.TimerInterval(100);
    std::vector<int64_t> tick;
    timer.OnTimerEvent([&] {
        tick.push_back(clock.NowMs());
        // Switching off and on inside the handler ends with the flag set, so the timer must be
        // armed once after the return. A second arming would show as extra ticks or as a count
        // above base + 1.
        timer.TimerEnabled(false);
        timer.TimerEnabled(true);
    });
    timer.TimerEnabled(true);
    clock.Advance(300);
    EXPECT_EQ(tick, (std::vector<int64_t>{100, 200, 300}));
    EXPECT_EQ(Registrati(), base + 1);
    timer.TimerEnabled(false);
}

TEST_F(TimerSuOrologio, AnIntervalChangedInTheHandlerAppliesToTheNextTick) {
    VqTimer timer{comuni};
    timer.TimerInterval(100);
    std::vector<int64_t> tick;
    timer.OnTimerEvent([&] {
        tick.push_back(clock.NowMs());
        // The first tick comes at 100 with the old interval, then 100 + 300 = 400, 700 and 1000.
        // From the second tick on, this assignment no longer changes the value.
        timer.TimerInterval(300);
    });
    timer.TimerEnabled(true);
    clock.Advance(1000);
    EXPECT_EQ(tick, (std::vector<int64_t>{100, 400, 700, 1000}));
    timer.TimerEnabled(false);
}

TEST_F(TimerSuOrologio, AnIntervalChangedWhileArmedRestartsTheTimerFromNow) {
    VqTimer timer{comuni};
    timer.TimerInterval(100);
    std::vector<int64_t> tick;
    Registra(timer, tick);
    timer.TimerEnabled(true);
    clock.Advance(50);
    timer.TimerInterval(100);  // unchanged: the running timer keeps its deadline
    clock.Advance(50);
    clock.Advance(30);
    // The clock stands at 130 and the deadline at 200. The change drops that deadline and counts
    // from now: 130 + 300 = 430. The following Advance ends at 530, before the next tick at 730.
    timer.TimerInterval(300);
    clock.Advance(400);
    EXPECT_EQ(tick, (std::vector<int64_t>{100, 430}));
    timer.TimerEnabled(false);
}

TEST_F(TimerSuOrologio, TheNextTickComesOneIntervalAfterTheHandlerReturns) {
    VqTimer lento{comuni};
    VqTimer veloce{comuni};
    lento.TimerInterval(100);
    veloce.TimerInterval(20);
    std::vector<int64_t> tickLento;
    std::vector<int64_t> tickVeloce;
    int dentro = 0;
    int massimo = 0;
    // The slow handler waits 50 ms with messages flowing, as a Pausa loop does.
    lento.OnTimerEvent([&] {
        // Depth counter: dentro is raised on entry and lowered on exit, so massimo would reach 2
        // if a tick came in while the handler was still waiting.
        massimo = std::max(massimo, ++dentro);
        tickLento.push_back(clock.NowMs());
        // Advancing the clock inside a handler delivers other timers' ticks from within the outer
        // Advance. The handler starts at 100 and returns at 150, so its next tick is at 250; it
        // then returns at 300 and ticks at 400. After the return at 450 the next one would be at
        // 550, past the end at 460.
        clock.Advance(50);
        --dentro;
    });
    Registra(veloce, tickVeloce);
    lento.TimerEnabled(true);
    veloce.TimerEnabled(true);
    clock.Advance(460);
    EXPECT_EQ(tickLento, (std::vector<int64_t>{100, 250, 400}));
    EXPECT_EQ(massimo, 1) << "a handler never runs twice at once";
    // The fast timer kept ticking inside the slow handler's wait.
    std::vector<int64_t> attesi;
    for (int64_t t = 20; t <= 460; t += 20) attesi.push_back(t);
    EXPECT_EQ(tickVeloce, attesi);
    lento.TimerEnabled(false);
    veloce.TimerEnabled(false);
}

TEST_F(TimerSuOrologio, TwoTimersTickIndependently) {
    VqTimer a{comuni};
    VqTimer b{comuni};
    a.TimerInterval(100);
    b.TimerInterval(150);
    std::vector<int64_t> tickA;
    std::vector<int64_t> tickB;
    Registra(a, tickA);
    Registra(b, tickB);
    a.TimerEnabled(true);
    b.TimerEnabled(true);
    EXPECT_EQ(Registrati(), base + 2);
    // Both timers are due at 300, and both ticks must arrive within this one call.
    clock.Advance(300);
    EXPECT_EQ(tickA, (std::vector<int64_t>{100, 200, 300}));
    EXPECT_EQ(tickB, (std::vector<int64_t>{150, 300}));
    a.TimerEnabled(false);
    clock.Advance(300);
    EXPECT_EQ(tickA.size(), 3u);
    EXPECT_EQ(tickB, (std::vector<int64_t>{150, 300, 450, 600}));
    b.TimerEnabled(false);
}

TEST_F(TimerSuOrologio, DestroyingAnEnabledTimerRemovesItsEntry) {
    int eventi = 0;
    {
        VqTimer timer{comuni};
        timer.OnTimerEvent([&] { ++eventi; });
        timer.TimerEnabled(true);
        // The first tick falls exactly at the end of this step, so the timer has been armed again
        // when the block destroys it.
        clock.Advance(250);
        EXPECT_EQ(Registrati(), base + 1);
    }
    EXPECT_EQ(Registrati(), base);
    clock.Advance(1000);
    EXPECT_EQ(eventi, 1);
}

TEST_F(TimerSuOrologio, AHandlerMayDestroyItsOwnTimer) {
    auto timer = std::make_unique<VqTimer>(comuni);
    auto altro = std::make_unique<VqTimer>(comuni);
    int eventi = 0;
    // After timer.reset() the handler still uses its captures to reach altro. VqTimer must
    // therefore keep the callable alive until it returns, even when the timer that owns it is
    // destroyed during the call.
    timer->OnTimerEvent([&] {
        ++eventi;
        timer.reset();
        altro.reset();  // an armed timer destroyed from another's handler
    });
    timer->TimerEnabled(true);
    altro->TimerEnabled(true);
    // Due at 251, one millisecond after the first timer, so altro is still armed when the other
    // handler destroys it.
    altro->TimerInterval(251);
    clock.Advance(1000);
    EXPECT_EQ(eventi, 1);
    EXPECT_EQ(timer, nullptr);
}

TEST_F(TimerSuOrologio, AHandlerThatThrowsLeavesTheTimerArmed) {
    VqTimer timer{comuni};
    timer.TimerInterval(100);
    std::vector<int64_t> tick;
    timer.OnTimerEvent([&] {
        tick.push_back(clock.NowMs());
        if (tick.size() == 1) throw std::runtime_error("handler failed");
    });
    timer.TimerEnabled(true);
    // The exception passes through the loop and out of Advance. The timer must be armed again even
    // on that path, which the next tick at 200 confirms.
    EXPECT_THROW(clock.Advance(100), std::runtime_error);
    EXPECT_TRUE(timer.TimerEnabled());
    EXPECT_EQ(Registrati(), base + 1);
    clock.Advance(100);
    EXPECT_EQ(tick, (std::vector<int64_t>{100, 200}));
    timer.TimerEnabled(false);
}

TEST_F(TimerSuOrologio, ATickForAnUnregisteredIdentifierIsIgnored) {
    VqTimer timer{comuni};
    int eventi = 0;
    timer.OnTimerEvent([&] { ++eventi; });
    timer.TimerEnabled(true);
    // The identifier is kept past the timer's disabling, to imitate a tick that arrives for an
    // entry already removed.
    const int32_t id = comuni.gobjTimerList.KeyByIndex(1);
    timer.TimerEnabled(false);
    comuni.TimerProc(id);
    comuni.TimerProc(0);
    comuni.TimerProc(INT32_MIN);
    EXPECT_EQ(eventi, 0);
    EXPECT_FALSE(timer.TimerEnabled());
}

TEST(VqTimer, ATimerTheLoopRefusesLeavesItDisabled) {
    // A loop whose SetTimer reports failure by returning 0; the other overrides exist because the
    // interface is abstract.
    struct Rifiuta final : platform::MessageLoop {
        uint32_t SetTimer(uint32_t, int32_t, platform::TimerCallback) override { return 0; }
        bool KillTimer(uint32_t) override { return false; }
        void Post(std::function<void()>) override {}
        void ProcessPendingMessages() override {}
        void Run() override {}
        void Quit() override {}
    } loop;
    Comuni comuni{loop};
    VqTimer timer{comuni};
    // The refusal raises no error: it shows in the flag, which stays false, and in the registry,
    // which gets no entry.
    timer.TimerEnabled(true);
    EXPECT_FALSE(timer.TimerEnabled());
    EXPECT_EQ(comuni.gobjTimerList.Count(), 0);
    EXPECT_EQ(comuni.CreaTimer(10), 0);
}

}  // namespace
}  // namespace support
