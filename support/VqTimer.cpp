/*
 * Arms a one-shot timer on the shared Comuni, enters the object in its list under the timer's
 * identifier, and runs the handler at each tick. A tick passes through Disarma, the handler and
 * FineEvento, which arms a new timer if the enabled flag is still set. While the handler runs, the
 * setters only store their values. The destructor reports through a flag on GeneraTimerEvent's
 * stack, so the tick touches no member of an object that its handler destroyed.
 */
#include "support/VqTimer.h"

#include <utility>

namespace support {

VqTimer::VqTimer(Comuni& comuni) : mobjComuni(comuni) {}

VqTimer::~VqTimer() {
    if (mpblnDistrutto != nullptr) *mpblnDistrutto = true;
    // Inside the handler this only stores the flag, since the tick has disarmed the timer already.
    // Otherwise it takes a running timer out of the list, so that no entry keeps pointing at a
    // dead object.
    TimerEnabled(false);
}

int32_t VqTimer::TimerInterval() const { return mlngTimerInterval; }

void VqTimer::TimerInterval(int32_t Nuovo_TimerInterval) {
    const int32_t intervallo = Nuovo_TimerInterval < 0 ? 0 : Nuovo_TimerInterval;
    if (intervallo == mlngTimerInterval) return;
    mlngTimerInterval = intervallo;
    // During the event there is no running timer to change: Disarma has set the identifier to 0.
    if (mblnTimerEnabled && !mblnInEvento) mobjComuni.ModificaTimer(mlngTimerInterval, mlngIdTimer);
}

bool VqTimer::TimerEnabled() const { return mblnTimerEnabled; }

void VqTimer::TimerEnabled(bool Nuovo_TimerEnabled) {
    if (mblnInEvento) {
        // The re-arming after the handler reads the flag.
        mblnTimerEnabled = Nuovo_TimerEnabled;
        return;
    }
    if (Nuovo_TimerEnabled == mblnTimerEnabled) return;
    if (Nuovo_TimerEnabled) {
        mblnTimerEnabled = Arma();
    } else {
        Disarma();
        mblnTimerEnabled = false;
    }
}

void VqTimer::OnTimerEvent(std::function<void()> handler) { mfunTimerEvent = std::move(handler); }

void VqTimer::GeneraTimerEvent() {
    Disarma();
    bool distrutto = false;
    mpblnDistrutto = &distrutto;
    mblnInEvento = true;
    // A copy, because the handler may replace itself or destroy this object.
    const std::function<void()> handler = mfunTimerEvent;
    try {
        if (handler) handler();
    } catch (...) {
        if (!distrutto) FineEvento();
        throw;
    }
    if (!distrutto) FineEvento();
}

void VqTimer::FineEvento() {
    mpblnDistrutto = nullptr;
    mblnInEvento = false;
    // The flag is lowered before arming, so that when Arma returns false or throws, the object
    // reads as disabled, in step with having no timer.
    if (std::exchange(mblnTimerEnabled, false)) mblnTimerEnabled = Arma();
}

bool VqTimer::Arma() {
    const int32_t id = mobjComuni.CreaTimer(mlngTimerInterval);
    if (id == 0) return false;
    try {
        mobjComuni.gobjTimerList.Add(this, id);
    } catch (...) {
        mobjComuni.DistruggiTimer(id);  // no timer runs that no object answers for
        throw;
    }
    mlngIdTimer = id;
    return true;
}

void VqTimer::Disarma() {
    mobjComuni.DistruggiTimer(mlngIdTimer);
    mobjComuni.gobjTimerList.Remove(mlngIdTimer);
    mlngIdTimer = 0;
}

}  // namespace support
