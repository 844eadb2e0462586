/*
 * Reads and waits on the system's steady clock, and moves the manual clock in steps from one
 * deadline of the attached loop to the next, dispatching at each stop.
 */
#include "platform/Clock.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/PlainMessageLoop.h"

namespace platform {

int64_t SteadyClock::NowMs() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SteadyClock::Pause(int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms > 0 ? ms : 0)); }

void ManualClock::Advance(int64_t ms) {
    const int64_t target = now_ + (ms > 0 ? ms : 0);
    if (loop_ == nullptr) {
        now_ = target;
        return;
    }
    // The next deadline is asked for again after each dispatch, since a callback may have added or
    // cancelled timers.
    for (int64_t next = loop_->NextDueMs(); next >= 0 && next <= target; next = loop_->NextDueMs()) {
        if (next > now_) now_ = next;
        loop_->ProcessPendingMessages();
    }
    // A callback may have advanced the clock itself, past our target: time never goes back.
    now_ = std::max(now_, target);
    loop_->ProcessPendingMessages();
}

}  // namespace platform
