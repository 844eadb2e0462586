#include "platform/LockedRewrite.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/AtomicFile.h"
#include "platform/UniqueFd.h"

namespace platform {

namespace {

namespace fs = std::filesystem;
using Step = RewriteFailure::Step;

// The kernel's own limit on the links of one path.
constexpr int kMaxLinks = 40;

/// The file that a rewrite of `file` replaces (the links at its end followed, its folder
/// canonical): 0 or the errno.
int Resolve(const std::string& file, fs::path& resolved) {
    if (file.empty()) return ENOENT;
    std::error_code ec;
    fs::path path = fs::absolute(file, ec);
    if (ec) return ec.value();
    for (int links = 0;; ++links) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
        if (links == kMaxLinks) return ELOOP;
        const fs::path next = fs::read_symlink(path, ec);
        if (ec) return ec.value();
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    const fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..") return EISDIR;
    const fs::path folder = fs::canonical(path.parent_path(), ec);
    if (ec) return ec.value();
    resolved = folder / name;
    return 0;
}

int Lock(const fs::path& target, UniqueFd& lock) {
    // A lock file of its own: the file itself is replaced on every write, and its lock with it.
    lock.Reset(::open((target.string() + ".lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644));
    if (!lock) return errno;
    while (::flock(lock.Get(), LOCK_EX) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

/// Writers make temporaries of the file only under its lock, so any found there are stale.
void RemoveStaleTemporaries(const fs::path& target) {
    const std::string name = target.filename().string();
    std::error_code ec;
    for (fs::directory_iterator it(target.parent_path(), ec), end; !ec && it != end;
         it.increment(ec)) {
        if (AtomicFile::IsTemporaryFor(it->path().filename().string(), name)) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
}

/// Gives the new file `fd` the owner, group and permission bits of the file it replaces: 0, or
/// EPERM when this process may not (neither root nor the owner, or not in the file's group).
int KeepOwnerAndMode(int fd, const struct stat& old) {
    struct stat made {};
    if (::fstat(fd, &made) != 0) return errno;
    if (made.st_uid != old.st_uid || made.st_gid != old.st_gid) {
        const uid_t owner = made.st_uid == old.st_uid ? static_cast<uid_t>(-1) : old.st_uid;
        const gid_t group = made.st_gid == old.st_gid ? static_cast<gid_t>(-1) : old.st_gid;
        if (::fchown(fd, owner, group) != 0) return errno;
    }
    // After the owner: a change of owner clears the set-id bits.
    return ::fchmod(fd, old.st_mode & 07777) != 0 ? errno : 0;
}

}  // namespace

std::optional<RewriteFailure> RewriteLocked(const std::string& file, const RewriteEdit& edit) {
    fs::path target;
    if (const int error = Resolve(file, target)) return RewriteFailure{Step::Lock, error};
    UniqueFd lock;
    if (const int error = Lock(target, lock)) return RewriteFailure{Step::Lock, error};
    RemoveStaleTemporaries(target);

    std::string current;
    const int read = ReadWholeFile(target.string(), current);
    if (read != 0 && read != ENOENT) return RewriteFailure{Step::Read, read};
    struct stat old {};
    const bool existed = read == 0 && ::stat(target.c_str(), &old) == 0;

    const std::optional<std::string> next = edit(current);
    if (!next) return std::nullopt;
    AtomicFile out(target.string(), 0666, AtomicFile::Durability::Synced);
    int error = out.Error();
    if (error == 0 && existed) error = KeepOwnerAndMode(out.Fd(), old);
    if (error == 0) error = out.Write(*next);
    if (error == 0) error = out.Commit();
    if (error != 0) return RewriteFailure{Step::Replace, error};
    return std::nullopt;
}

int ReadWholeFile(const std::string& file, std::string& content) {
    const UniqueFd in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) return errno;
    content.clear();
    return ReadAll(in.Get(), content);
}

}  // namespace platform
