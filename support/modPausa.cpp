/*
 * Puts the calling thread to sleep for the given milliseconds, a negative count becoming one.
 */
#include "support/modPausa.h"

#include <chrono>
#include <thread>

namespace support::modPausa {

void Pausa(int32_t Millisecondi, bool /*Allertabile*/) {
    std::this_thread::sleep_for(std::chrono::milliseconds(Millisecondi < 0 ? 1 : Millisecondi));
}

}  // namespace support::modPausa
