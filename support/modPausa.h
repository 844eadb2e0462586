#pragma once

#include <cstdint>

namespace support::modPausa {

/// Blocks the calling thread for `Millisecondi` (a negative value counts as 1). It lets no
/// message run: callers process pending messages right after it, in a loop.
/// `Allertabile` is kept for the callers' sake; nothing here queues asynchronous calls.
void Pausa(int32_t Millisecondi, bool Allertabile);

}  // namespace support::modPausa
