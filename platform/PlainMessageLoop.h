#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "platform/Clock.h"
#include "platform/MessageLoop.h"

namespace platform {

/// The message loop of the console program and the tests: a task queue under a condition
/// variable and a timer table read against an injectable clock.
class PlainMessageLoop final : public MessageLoop {
public:
    /// Uses the steady clock.
    PlainMessageLoop();
    /// Uses `clock`, which must outlive the loop; a ManualClock is attached to this loop.
    explicit PlainMessageLoop(Clock& clock);
    ~PlainMessageLoop() override;

    uint32_t SetTimer(uint32_t id, int32_t intervalMs, TimerCallback callback) override;
    bool KillTimer(uint32_t id) override;
    void Post(std::function<void()> task) override;
    void ProcessPendingMessages() override;
    void Run() override;
    void Quit() override;

    /// The earliest deadline of a live timer, or -1 when none lives.
    int64_t NextDueMs() const;

private:
    struct Timer {
        int32_t intervalMs;
        int64_t dueMs;
        TimerCallback callback;
    };

    void RunPostedTasks();
    void DispatchDueTimers();

    SteadyClock steady_;
    Clock& clock_;
    std::map<uint32_t, Timer> timers_;
    uint32_t lastId_ = 0;

    std::mutex mutex_;  // guards tasks_ and quit_, the only state other threads touch
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool quit_ = false;
};

}  // namespace platform
