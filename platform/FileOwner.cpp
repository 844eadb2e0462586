/*
 * Tells whether the process has root's effective id and looks up who owns a path.
 */
#include "platform/FileOwner.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace platform::FileOwner {

bool RunningAsSuperuser() { return ::geteuid() == 0; }

std::optional<Owner> OwnerOf(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
    Owner owner{.user = st.st_uid, .group = st.st_gid, .name = {}};
    passwd entry {};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // A missing entry is reported as success with a null `found`. The name lies in `buffer`, so it
    // is copied.
    if (::getpwuid_r(st.st_uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        owner.name = found->pw_name;
    }
    return owner;
}

}  // namespace platform::FileOwner
