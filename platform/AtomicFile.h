#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/UniqueFd.h"

namespace platform {

/// The replacement of one file by a new whole file, the POSIX way of the Windows
/// "write a temporary, then MoveFileEx over the target": the caller writes into a hidden
/// temporary beside the target (".~<name>.<6 random letters or digits>"), and Commit renames
/// it over the target, so readers see either the old file or the whole new one and never a
/// partial file. Whatever has the target's name is replaced, a read-only file or a symbolic
/// link itself (never what the link points to).
///
/// Nothing throws; failures are errno values, for each caller to map to its own error numbers.
/// Any failure, and an object that goes without Commit, removes the temporary and leaves the
/// target as it was. One thread uses an object.
class AtomicFile {
public:
    /// Whether Commit makes the new file durable before it takes the target's name.
    enum class Durability {
        /// fsync the file before the rename and the folder after it: after a crash the target
        /// is the old file or the whole new one.
        Synced,
        /// The rename alone. For scratch files that a crash makes worthless anyway (a download,
        /// an unpacked member: the next run starts over): syncing each one made unpacking
        /// about seven times slower on ext4.
        Unsynced,
    };

    /// Opens a temporary for the file at `target`, created with permission bits `mode` less
    /// the umask. The folder is the target's own, reached by its path.
    AtomicFile(const std::string& target, mode_t mode, Durability durability);
    /// The same for the entry `name` (a plain name, no "/") of the open folder `folder`,
    /// which is used through a copy of the descriptor and never looked up again by path.
    AtomicFile(int folder, std::string name, mode_t mode, Durability durability);
    /// Removes the temporary unless it was committed.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    /// True while the temporary is open for writing.
    explicit operator bool() const { return static_cast<bool>(file_); }
    /// 0 once the temporary is open, otherwise the errno of the failure (no such folder, no
    /// right to create in it, a target name that names a folder: EISDIR).
    int Error() const { return error_; }
    /// The temporary, for the caller to write, stream or fchmod into; -1 when not open.
    int Fd() const { return file_.Get(); }
    /// WriteAll into the temporary: 0 or the errno.
    int Write(std::string_view data) const;
    /// Cuts the temporary to its first `size` bytes; the next Write goes on from there: 0 or
    /// the errno.
    int Truncate(off_t size) const;
    /// Flushes and closes the temporary and renames it over the target: 0, or the errno of
    /// the step that failed (Error() when the temporary never opened). A failed flush of the
    /// folder after the rename is not reported: the new file is in place by then.
    int Commit();

    /// True when `entry` is a name that a temporary for a target named `name` can have, so
    /// that a writer holding the target's lock can clear those a killed writer left.
    static bool IsTemporaryFor(std::string_view entry, std::string_view name);
    /// True when `entry` is a name that a temporary for some target can have.
    static bool IsTemporary(std::string_view entry);
    /// A fresh random name of the kind IsTemporaryFor(…, name) accepts, for a writer that
    /// makes its temporary by other means (a hard link, a copy).
    static std::string NewTemporaryName(std::string_view name);

    /// Gives the file `source` the name `target` as well, whole at once: a hard link under a
    /// temporary name beside the target, renamed over it. 0, or the errno of the step that
    /// failed (EXDEV when the two are on different file systems); nothing is left behind then.
    static int LinkOver(const std::string& source, const std::string& target);

private:
    void Open(mode_t mode);
    void Discard();

    UniqueFd folder_;
    std::string name_;
    std::string temporary_;  // "" once committed or discarded
    UniqueFd file_;
    Durability durability_;
    int error_ = 0;
};

}  // namespace platform
