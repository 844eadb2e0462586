/*
 * Runs posted tasks and timers on the thread that calls Run or ProcessPendingMessages. A pass runs
 * the tasks first, then the due timers; Run then sleeps until the next due time, a new task or
 * Quit. tasks_ and quit_ are shared between threads under mutex_, while timers_ is used without
 * that lock and so belongs to the loop's thread.
 */
#include "platform/PlainMessageLoop.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <utility>
#include <vector>

namespace platform {

namespace {

// Zero and negative intervals become 10 ms too; the upper bound is already the largest int32_t.
int32_t ClampInterval(int32_t ms) { return std::max(ms, MessageLoop::kMinimumIntervalMs); }

}  // namespace

PlainMessageLoop::PlainMessageLoop() : clock_(steady_) {}

PlainMessageLoop::PlainMessageLoop(Clock& clock) : clock_(clock) {
    if (auto* manual = dynamic_cast<ManualClock*>(&clock)) manual->loop_ = this;
}

PlainMessageLoop::~PlainMessageLoop() {
    // Unlinks only if the clock still points here, as another loop may have been attached to it
    // since. The clock must outlive the loop.
    if (auto* manual = dynamic_cast<ManualClock*>(&clock_); manual && manual->loop_ == this) {
        manual->loop_ = nullptr;
    }
}

uint32_t PlainMessageLoop::SetTimer(uint32_t id, int32_t intervalMs, TimerCallback callback) {
    const int32_t interval = ClampInterval(intervalMs);
    const int64_t due = clock_.NowMs() + interval;
    if (id != 0) {
        auto it = timers_.find(id);
        if (it == timers_.end()) return 0;
        it->second = Timer{interval, due, std::move(callback)};
        return id;
    }
    // Identifiers are never reused while the loop lives, so a stale one can never hit a new timer.
    do {
        ++lastId_;
    } while (lastId_ == 0 || timers_.count(lastId_) != 0);
    timers_.emplace(lastId_, Timer{interval, due, std::move(callback)});
    return lastId_;
}

bool PlainMessageLoop::KillTimer(uint32_t id) { return timers_.erase(id) != 0; }

void PlainMessageLoop::Post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void PlainMessageLoop::ProcessPendingMessages() {
    RunPostedTasks();
    DispatchDueTimers();
}

void PlainMessageLoop::RunPostedTasks() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        // Taking the whole batch lets tasks run unlocked, so they can call Post. What they post
        // waits for the next pass, and a task that keeps reposting itself cannot starve the
        // timers.
        batch.swap(tasks_);
    }
    while (!batch.empty()) {
        auto task = std::move(batch.front());
        batch.pop_front();
        try {
            task();
        } catch (...) {
            // The tasks behind a failing one are not lost: they run at the next look.
            std::lock_guard lock(mutex_);
            // Goes in at the front, ahead of tasks posted meanwhile, to keep the posting order.
            // The failing task is already popped and does not run again.
            tasks_.insert(tasks_.begin(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
            throw;
        }
    }
}

// Works from a sorted list of identifiers because callbacks may change timers_; equal due times go
// by lower identifier. A 100 ms timer due at 100 and dispatched at 350 ticks once and is next due
// at 450.
void PlainMessageLoop::DispatchDueTimers() {
    const int64_t now = clock_.NowMs();
    std::vector<std::pair<int64_t, uint32_t>> due;
    for (const auto& [id, timer] : timers_) {
        if (timer.dueMs <= now) due.emplace_back(timer.dueMs, id);
    }
    std::sort(due.begin(), due.end());
    for (const auto& [dueMs, id] : due) {
        // An earlier callback may have killed or re-armed this timer.
        auto it = timers_.find(id);
        if (it == timers_.end() || it->second.dueMs > now) continue;
        // One tick however late: the next one is a full interval from now, as WM_TIMER coalesces.
        it->second.dueMs = now + it->second.intervalMs;
        // Copied because the callback may kill or re-arm its own timer, which would destroy the
        // function while it runs.
        TimerCallback callback = it->second.callback;
        callback(id);
    }
}

int64_t PlainMessageLoop::NextDueMs() const {
    // -1 means that no timer lives.
    int64_t next = -1;
    for (const auto& [id, timer] : timers_) {
        if (next < 0 || timer.dueMs < next) next = timer.dueMs;
    }
    return next;
}

void PlainMessageLoop::Run() {
    for (;;) {
        ProcessPendingMessages();
        std::unique_lock lock(mutex_);
        if (quit_) break;
        // Catches tasks posted during the pass, before sleeping under the same lock.
        if (!tasks_.empty()) continue;
        const int64_t next = NextDueMs();
        if (next >= 0 && clock_.AdvancesByItself()) {
            const auto wait = std::chrono::milliseconds(std::max<int64_t>(0, next - clock_.NowMs()));
            wake_.wait_for(lock, wait, [this] { return quit_ || !tasks_.empty(); });
        } else {
            // With no timer, or a clock that does not advance by itself, a timeout would have no
            // meaning.
            wake_.wait(lock, [this] { return quit_ || !tasks_.empty(); });
        }
    }
    std::lock_guard lock(mutex_);
    // Clears the request so that Run can be called again. A Quit that came before Run still ends
    // it, after one pass.
    quit_ = false;
}

void PlainMessageLoop::Quit() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
}

}  // namespace platform
