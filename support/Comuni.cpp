#include "support/Comuni.h"

#include "platform/MessageLoop.h"
#include "support/VqTimer.h"

namespace support::Comuni {

std::unique_ptr<VqSortedList<VqTimer*>> gobjTimerList;

namespace {

// The loop hands out unsigned identifiers; the registry keys them as the same 32 bits, signed.
void Richiamo(uint32_t id) { TimerProc(static_cast<int32_t>(id)); }

}  // namespace

int32_t CreaTimer(int32_t Intervallo) {
    platform::MessageLoop* loop = platform::MessageLoop::Current();
    if (loop == nullptr) return 0;
    return static_cast<int32_t>(loop->SetTimer(0, Intervallo, Richiamo));
}

void ModificaTimer(int32_t Intervallo, int32_t IdTimer) {
    if (platform::MessageLoop* loop = platform::MessageLoop::Current()) {
        loop->SetTimer(static_cast<uint32_t>(IdTimer), Intervallo, Richiamo);
    }
}

void DistruggiTimer(int32_t IdTimer) {
    if (platform::MessageLoop* loop = platform::MessageLoop::Current()) {
        loop->KillTimer(static_cast<uint32_t>(IdTimer));
    }
}

void TimerProc(int32_t IdTimer) {
    if (!gobjTimerList) return;
    VqTimer* objTimer = nullptr;
    try {
        objTimer = gobjTimerList->ItemByKey(IdTimer);
    } catch (const platform::VqErrore&) {
        return;  // a late tick of a timer that was disabled or destroyed meanwhile
    }
    objTimer->GeneraTimerEvent();
}

}  // namespace support::Comuni
