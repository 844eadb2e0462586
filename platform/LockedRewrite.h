#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

/// Where a locked rewrite stopped, and the errno that stopped it.
struct RewriteFailure {
    enum class Step {
        Lock,     ///< the file's name could not be resolved, or its lock not be opened or taken
        Read,     ///< the file exists but cannot be read (a folder, no read permission)
        Replace,  ///< the new content could not be written or renamed into place
    };
    Step step;
    int error;
};

/// The caller's change: given the file's content as it is now ("" for a missing file), the
/// new content, or nullopt to leave the file as it is.
using RewriteEdit = std::function<std::optional<std::string>(std::string_view current)>;

/// The read-change-write of a text file that several processes share, as the Windows profile
/// and registry functions do it under their own locks: take the file's advisory lock, read the
/// file as it is now, let the caller change the text, and replace the file atomically
/// (AtomicFile, synced), keeping its owner, group and permission bits; a new file gets this
/// process's user and 0666 less the umask. A process that may not give the new file the old
/// one's owner or group (one that is neither root nor the owner, or not in the file's group)
/// fails at Replace with EPERM and leaves the file as it was, rather than take it from its owner.
/// Because every change starts from the file under the lock, concurrent writers, in this
/// process or others, lose none of each other's changes; readers need no lock (ReadWholeFile).
///
/// Lock: an exclusive flock on the sibling "<file>.lock" (created 0644, so any process that can
/// read it can take it), held until the new file is in place. Temporaries of the file found
/// while holding it were left by a killed writer and are removed.
///
/// Symbolic links: a file that is a link (or a chain of links) is resolved, and the file it
/// points to is replaced, so the link stays a link; a link to a missing file creates that file.
/// The folder is taken by its canonical path too, so every name of one file shares one lock.
///
/// Returns nullopt when the edit was applied or declined; on a failure the file is as it was.
std::optional<RewriteFailure> RewriteLocked(const std::string& file, const RewriteEdit& edit);

/// The whole content of `file`, read without any lock: since rewrites rename a whole new file
/// into place, this is always one whole version. 0, or the errno (ENOENT for a missing file,
/// EISDIR for a folder).
int ReadWholeFile(const std::string& file, std::string& content);

}  // namespace platform
