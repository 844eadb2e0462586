#pragma once

#include <cstdint>

namespace platform {

class PlainMessageLoop;

/// The time source of a message loop, in milliseconds from an arbitrary start.
class Clock {
public:
    virtual ~Clock() = default;
    virtual int64_t NowMs() const = 0;
    /// False for a clock that moves only when a test advances it: the loop never waits for it.
    virtual bool AdvancesByItself() const = 0;
    /// Lets `ms` pass: the system clock blocks the calling thread that long (no message runs),
    /// a manual clock moves and runs what falls due on its loop.
    virtual void Pause(int64_t ms) = 0;
};

/// The monotonic system clock.
class SteadyClock final : public Clock {
public:
    int64_t NowMs() const override;
    bool AdvancesByItself() const override { return true; }
    void Pause(int64_t ms) override;
};

/// A clock that a test moves by hand; moving it runs the attached loop's due timers in time order.
class ManualClock final : public Clock {
public:
    int64_t NowMs() const override { return now_; }
    bool AdvancesByItself() const override { return false; }
    void Pause(int64_t ms) override { Advance(ms); }

    /// Moves time forward by `ms`, stopping at each timer deadline on the way to dispatch it.
    void Advance(int64_t ms);

private:
    friend class PlainMessageLoop;
    int64_t now_ = 0;
    PlainMessageLoop* loop_ = nullptr;
};

}  // namespace platform
