#pragma once

#include <cstdint>

#include "support/VqSortedList.h"

namespace platform {
class MessageLoop;
}

namespace support {

class VqTimer;

/// The window-message timers' module of one message loop: thread timers without a window, and
/// the registry through which a tick finds the VqTimer that armed it. The program creates one
/// over its loop and hands it to every VqTimer; it must outlive them.
class Comuni {
public:
    explicit Comuni(platform::MessageLoop& loop) : mobjLoop(loop) {}
    Comuni(const Comuni&) = delete;
    Comuni& operator=(const Comuni&) = delete;

    /// Running timers: identifier → the VqTimer that armed it. It owns nothing; each VqTimer
    /// removes its own entry.
    VqSortedList<VqTimer*> gobjTimerList;

    /// Arms a periodic timer of `Intervallo` ms that calls TimerProc; returns its fresh
    /// identifier, or 0 when the loop refuses it.
    int32_t CreaTimer(int32_t Intervallo);
    /// Gives the running timer `IdTimer` a new interval, counted from now.
    void ModificaTimer(int32_t Intervallo, int32_t IdTimer);
    /// Destroys the timer `IdTimer`; an identifier that no longer runs is ignored.
    void DistruggiTimer(int32_t IdTimer);
    /// The timer callback: raises the event of the VqTimer registered under `IdTimer`. A tick
    /// for an identifier that is no longer registered is ignored.
    void TimerProc(int32_t IdTimer);

private:
    platform::MessageLoop& mobjLoop;
};

}  // namespace support
