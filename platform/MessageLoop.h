#pragma once

#include <cstdint>
#include <functional>

namespace platform {

/// Called with the timer's identifier when it is dispatched.
using TimerCallback = std::function<void(uint32_t)>;

/// Stands for the thread message queue: SetTimer/KillTimer without a window, PostMessage of
/// work to the thread, and "let pending window messages run". Only the loop's own thread calls
/// anything but Post.
class MessageLoop {
public:
    MessageLoop();
    virtual ~MessageLoop();
    MessageLoop(const MessageLoop&) = delete;
    MessageLoop& operator=(const MessageLoop&) = delete;

    /// Id 0 creates a periodic timer and returns a fresh non-zero identifier; a live id gets a
    /// new interval and callback and keeps its identifier. Returns 0 when the id is unknown.
    /// Intervals are clamped to 10 ms .. 2^31-1 ms, as Windows does.
    virtual uint32_t SetTimer(uint32_t id, int32_t intervalMs, TimerCallback callback) = 0;
    /// Returns false when no such timer lives.
    virtual bool KillTimer(uint32_t id) = 0;
    /// Safe from any thread; tasks run on the loop thread in the order they were posted.
    virtual void Post(std::function<void()> task) = 0;
    /// Runs the posted tasks and the timers that are due now, then returns.
    virtual void ProcessPendingMessages() = 0;
    /// Processes messages until Quit.
    virtual void Run() = 0;
    /// Safe from any thread: makes Run return.
    virtual void Quit() = 0;

    static constexpr int32_t kMinimumIntervalMs = 10;
};

}  // namespace platform
