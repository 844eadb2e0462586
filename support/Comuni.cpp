#include "support/Comuni.h"

#include "platform/MessageLoop.h"
#include "platform/VqErrore.h"
#include "support/VqTimer.h"

namespace support {

// The loop hands out unsigned identifiers; the registry keys them as the same 32 bits, signed.
int32_t Comuni::CreaTimer(int32_t Intervallo) {
    return static_cast<int32_t>(
        mobjLoop.SetTimer(0, Intervallo, [this](uint32_t id) { TimerProc(static_cast<int32_t>(id)); }));
}

void Comuni::ModificaTimer(int32_t Intervallo, int32_t IdTimer) {
    mobjLoop.SetTimer(static_cast<uint32_t>(IdTimer), Intervallo,
                      [this](uint32_t id) { TimerProc(static_cast<int32_t>(id)); });
}

void Comuni::DistruggiTimer(int32_t IdTimer) { mobjLoop.KillTimer(static_cast<uint32_t>(IdTimer)); }

void Comuni::TimerProc(int32_t IdTimer) {
    VqTimer* objTimer = nullptr;
    try {
        objTimer = gobjTimerList.ItemByKey(IdTimer);
    } catch (const platform::VqErrore&) {
        return;  // a late tick of a timer that was disabled or destroyed meanwhile
    }
    objTimer->GeneraTimerEvent();
}

}  // namespace support
