#pragma once

#include <cstdint>
#include <functional>

#include "support/Comuni.h"

namespace support {

/// A windowless timer that raises TimerEvent on the message-loop thread (the Windows thread
/// timer with a callback). Every tick is one-shot: the thread timer is destroyed before the
/// event is raised and a fresh one is armed after the handler returns, if still enabled. So a
/// handler never runs twice at once, the interval counts from the end of the previous handler,
/// and whatever the handler sets takes effect when it returns.
/// Runs on the message loop of `comuni`; disable or destroy the timer before that loop goes away.
class VqTimer {
public:
    explicit VqTimer(Comuni& comuni);
    /// Disables the timer. Safe inside its own TimerEvent handler.
    ~VqTimer();
    VqTimer(const VqTimer&) = delete;
    VqTimer& operator=(const VqTimer&) = delete;

    /// Milliseconds to the next tick; 250 for a new timer; a negative value is stored as 0.
    /// Changed while enabled, it restarts the running timer; changed inside the event, it is
    /// used for the next arming.
    int32_t TimerInterval() const;
    void TimerInterval(int32_t Nuovo_TimerInterval);

    /// Whether the timer wants ticks; false for a new timer. Enabling stays without effect when
    /// the loop refuses the timer; nothing is reported then.
    bool TimerEnabled() const;
    void TimerEnabled(bool Nuovo_TimerEnabled);

    /// The handler of TimerEvent, raised once per tick without arguments. It may change the
    /// interval, disable the timer or destroy it. An exception it throws leaves the timer as the
    /// handler set it and goes on to whoever processed the messages.
    void OnTimerEvent(std::function<void()> handler);

private:
    friend class Comuni;

    void GeneraTimerEvent();
    void FineEvento();
    bool Arma();
    void Disarma();

    Comuni& mobjComuni;
    int32_t mlngIdTimer = 0;
    int32_t mlngTimerInterval = 250;
    bool mblnTimerEnabled = false;
    bool mblnInEvento = false;
    // Points at GeneraTimerEvent's flag while the handler runs, so that a destruction from the
    // handler is seen once it returns.
    bool* mpblnDistrutto = nullptr;
    std::function<void()> mfunTimerEvent;
};

}  // namespace support
