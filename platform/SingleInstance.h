#pragma once

#include <string>

#include "platform/UniqueFd.h"

namespace platform {

/// Stands for the run-time's App.PrevInstance: whether another copy of this program already
/// runs. The first copy holds an exclusive lock on a file named after the executable's real
/// path, in the user's runtime folder ($XDG_RUNTIME_DIR, else /tmp); the lock ends with the
/// process, so a crashed copy never blocks the next start.
class SingleInstance {
public:
    /// Takes the lock for `executable` when no one holds it. A lock file that cannot be opened
    /// (no folder, another user's file) counts as no other instance: the program then runs.
    explicit SingleInstance(const std::string& executable);
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    /// True when another process (or another holder in this one) has the lock.
    bool PrevInstance() const { return prevInstance_; }
    /// The lock file used for `executable`.
    static std::string LockFile(const std::string& executable);

private:
    UniqueFd lock_;
    bool prevInstance_ = false;
};

}  // namespace platform
