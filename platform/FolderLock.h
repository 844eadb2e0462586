#pragma once

#include <cstdint>
#include <string>

#include "platform/UniqueFd.h"

namespace platform {

/// An exclusive lock that one process holds on a folder for as long as the object lives: an
/// flock on the file `name` inside the folder, which holds the holder's process id for whoever
/// finds the lock taken (written and read under a short second lock, so it is always the
/// holder's, never empty or a previous holder's). The lock ends with the process, so a run that crashed never blocks the
/// next one. Two objects on one folder exclude each other also within one process.
class FolderLock {
public:
    /// Tries once to take the lock, without waiting beyond the moment another taker needs to
    /// write its id. Only the lock file is created or written.
    FolderLock(const std::string& folder, const std::string& name);
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    /// True when this object holds the lock.
    bool Held() const { return static_cast<bool>(lock_); }
    /// True when another holder has it; HolderProcessId then says who, 0 when it cannot tell.
    bool TakenByAnother() const { return takenByAnother_; }
    int32_t HolderProcessId() const { return holder_; }
    /// The errno that kept the lock from being taken when neither of the above holds (no such
    /// folder, no right to write the file, a folder or a link in its place); 0 otherwise.
    int Error() const { return error_; }
    /// The lock file's path.
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    UniqueFd lock_;
    bool takenByAnother_ = false;
    int32_t holder_ = 0;
    int error_ = 0;
};

}  // namespace platform
