#pragma once

#include <cstdint>
#include <limits>

namespace engine {

/// Bytes as the progress reports count them: KB rounded to the nearest whole number, halves
/// to the even one, kept in 32 bits.
inline int32_t KB(int64_t byte) {
    if (byte <= 0) return 0;
    int64_t kb = byte / 1024;
    const int64_t resto = byte % 1024;
    if (resto > 512 || (resto == 512 && kb % 2 != 0)) ++kb;
    return kb > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(kb);
}

}  // namespace engine
