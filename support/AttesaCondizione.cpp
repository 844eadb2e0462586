/*
 * Polls a condition on the calling thread, pausing and then pumping the loop between checks; the
 * condition is tested before the deadline, so one that turns true during the last pause still
 * counts.
 */
#include "support/AttesaCondizione.h"

#include "platform/Clock.h"
#include "platform/MessageLoop.h"

namespace support {

namespace {

constexpr int64_t kPausaAttesaMs = 50;

}  // namespace

bool AttendiCondizione(platform::MessageLoop& loop, platform::Clock& orologio, const std::function<bool()>& condizione,
                       std::chrono::milliseconds limite) {
    const int64_t scadenza = orologio.NowMs() + limite.count();
    while (!condizione()) {
        if (orologio.NowMs() >= scadenza) return false;
        orologio.Pause(kPausaAttesaMs);
        loop.ProcessPendingMessages();
    }
    return true;
}

}  // namespace support
