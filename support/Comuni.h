#pragma once

#include <cstdint>
#include <memory>

#include "support/VqSortedList.h"

namespace support {

class VqTimer;

/// The window-message timers' module: thread timers without a window on this thread's message
/// loop, and the registry through which a tick finds the VqTimer that armed it.
namespace Comuni {

/// Running timers: identifier → the VqTimer that armed it. It owns nothing; each VqTimer removes
/// its own entry. Created by the first VqTimer and kept until the program ends.
extern std::unique_ptr<VqSortedList<VqTimer*>> gobjTimerList;

/// Arms a periodic timer of `Intervallo` ms that calls TimerProc; returns its fresh identifier,
/// or 0 when refused (no message loop on this thread).
int32_t CreaTimer(int32_t Intervallo);
/// Gives the running timer `IdTimer` a new interval, counted from now.
void ModificaTimer(int32_t Intervallo, int32_t IdTimer);
/// Destroys the timer `IdTimer`; an identifier that no longer runs is ignored.
void DistruggiTimer(int32_t IdTimer);
/// The timer callback: raises the event of the VqTimer registered under `IdTimer`. A tick for
/// an identifier that is no longer registered is ignored.
void TimerProc(int32_t IdTimer);

}  // namespace Comuni
}  // namespace support
