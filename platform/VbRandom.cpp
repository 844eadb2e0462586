/*
 * Advances a 24-bit linear congruential generator, which can be reseeded from a float or stirred
 * with a double.
 */
#include "platform/VbRandom.h"

#include <bit>

namespace platform {

namespace {
constexpr uint32_t kMask = 0xFFFFFF;
}  // namespace

void VbRandom::Step() { state_ = (state_ * 0xFD43FDu + 0xC39EC3u) & kMask; }

float VbRandom::Current() const { return static_cast<float>(state_) / 16777216.0f; }

float VbRandom::Next() {
    Step();
    return Current();
}

float VbRandom::Draw(float n) {
    if (n < 0.0f) {
        const uint32_t bits = std::bit_cast<uint32_t>(n);
        // The top byte is added so that sign and exponent count: -1.0f is 0xBF800000 and gives
        // state 0x8000BF.
        state_ = ((bits >> 24) + bits) & kMask;
    }
    if (n != 0.0f) Step();
    return Current();
}

void VbRandom::Mix(double m) {
    const auto high = static_cast<uint32_t>(std::bit_cast<uint64_t>(m) >> 32);
    // The state's lowest byte survives.
    state_ = (((high & 0xFFFFu) << 8) ^ ((high >> 8) & 0xFFFF00u)) | (state_ & 0xFF0000FFu);
}

}  // namespace platform
