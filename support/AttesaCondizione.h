#pragma once

#include <chrono>
#include <functional>

namespace platform {
class Clock;
class MessageLoop;
}  // namespace platform

namespace support {

/// Lets `loop` run, a 50 ms pause of `orologio` and its pending messages at a time, until
/// `condizione` holds (checked first, so an immediate success never pauses). False when
/// `limite`, counted on `orologio`, passes first.
bool AttendiCondizione(platform::MessageLoop& loop, platform::Clock& orologio, const std::function<bool()>& condizione,
                       std::chrono::milliseconds limite);

}  // namespace support
