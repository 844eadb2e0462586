/*
 * Implements the installer interface's in-memory lookups, its level check and the throw they share
 * for errors.
 */
#include "platform/Installer.h"

#include "platform/VqErrore.h"

namespace platform {

void Installer::Fail(const std::string& description) { throw VqErrore(kFailure, kSource, description); }

std::string Installer::StringList::Item(int32_t index) const {
    // Tested before the cast, which would turn -1 into a huge index.
    if (index < 0 || index >= Count()) Fail("StringList,Item");
    return items_[static_cast<size_t>(index)];
}

std::string Installer::Session::ProductProperty(const std::string& name) const {
    const auto found = properties_.find(name);
    return found == properties_.end() ? std::string() : found->second;
}

bool IsValidUiLevel(int32_t level) {
    constexpr int32_t kFlags = 32 | 64 | 128 | 256;
    // Without its flag bits, 66 (64 + 2) leaves 2 and passes; a negative level stays negative and
    // fails.
    return (level & ~kFlags) >= 0 && (level & ~kFlags) <= 5;
}

}  // namespace platform
