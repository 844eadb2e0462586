/*
 * Builds the new content in a temporary and puts it in the target's place with one rename. Both
 * constructors lead to Open, which creates the temporary; Write and Truncate work on it, and
 * Commit or the destructor ends its life. These steps go through the folder's descriptor, so the
 * temporary and target stay together even if the folder is moved meanwhile. A failed open is kept
 * in error_ and comes back from Write, Truncate and Commit. LinkOver works by path and needs no
 * object.
 */
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <random>
#include <utility>

namespace platform {

namespace {

constexpr std::string_view kMark = ".~";
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kRandomLetters = 6;
// The temporary's name must fit wherever the target's does, so a long target name is cut.
constexpr size_t kNameRoom = NAME_MAX - kMark.size() - 1 - kRandomLetters;
constexpr int kAttempts = 100;

std::string TemporaryPrefix(std::string_view name) {
    // With a NAME_MAX of 255, up to 246 bytes of the name are kept: 2 + 246 + 1 + 6 = 255.
    return std::string(kMark) + std::string(name.substr(0, kNameRoom)) + ".";
}

/// A fresh candidate name for a temporary of `name`.
std::string Candidate(std::string_view name, std::random_device& random) {
    // Six letters out of 62 give about 57 billion names, more than one 32-bit draw can reach, so
    // two draws are joined.
    uint64_t bits = uint64_t{random()} << 32 | random();
    std::string candidate = TemporaryPrefix(name);
    for (size_t i = 0; i < kRandomLetters; ++i, bits /= kAlphabet.size()) {
        candidate += kAlphabet[bits % kAlphabet.size()];
    }
    return candidate;
}

}  // namespace

AtomicFile::AtomicFile(const std::string& target, mode_t mode, Durability durability)
    : durability_(durability) {
    const std::filesystem::path path(target);
    const std::filesystem::path folder = path.parent_path();
    // O_PATH needs no read right on the folder, as creating a file in it needs none.
    folder_.Reset(::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder_) {
        error_ = errno;
        return;
    }
    name_ = path.filename().string();
    Open(mode);
}

AtomicFile::AtomicFile(int folder, std::string name, mode_t mode, Durability durability)
    : folder_(::fcntl(folder, F_DUPFD_CLOEXEC, 0)),
      name_(std::move(name)),
      durability_(durability) {
    if (!folder_) {
        error_ = errno;
        return;
    }
    Open(mode);
}

AtomicFile::~AtomicFile() {
    Discard();
}

void AtomicFile::Open(mode_t mode) {
    // A target path that ends in "/" has an empty file name and stops here too.
    if (name_.empty() || name_ == "." || name_ == "..") {
        error_ = EISDIR;
        return;
    }
    if (name_.find('/') != std::string::npos) {
        error_ = EINVAL;
        return;
    }
    std::random_device random;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::string candidate = Candidate(name_, random);
        // O_EXCL makes the call fail on a name already taken, so another writer's temporary is
        // never opened.
        file_.Reset(::openat(folder_.Get(), candidate.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (file_) {
            temporary_ = std::move(candidate);
            return;
        }
        // Only a taken name is worth another try; other errors end the loop and are kept below.
        if (errno != EEXIST) break;
    }
    error_ = errno;
}

int AtomicFile::Write(std::string_view data) const {
    // After a Commit error_ is still 0, so a late write gets EBADF.
    if (!file_) return error_ != 0 ? error_ : EBADF;
    return WriteAll(file_.Get(), data);
}

int AtomicFile::Truncate(off_t size) const {
    if (!file_) return error_ != 0 ? error_ : EBADF;
    // ftruncate leaves the write position alone. After 100 bytes, Truncate(40) without the seek
    // would put the next write at 100 and leave zeros from 40 to 99.
    if (::ftruncate(file_.Get(), size) != 0 || ::lseek(file_.Get(), size, SEEK_SET) < 0) {
        return errno;
    }
    return 0;
}

int AtomicFile::Commit() {
    if (!file_) return error_ != 0 ? error_ : EBADF;
    const bool synced = durability_ == Durability::Synced;
    int error = synced && ::fsync(file_.Get()) != 0 ? errno : 0;
    // The file is closed even after a failed fsync, and the earlier error wins.
    if (const int closed = file_.Close(); error == 0) error = closed;
    if (error == 0 &&
        ::renameat(folder_.Get(), temporary_.c_str(), folder_.Get(), name_.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        Discard();
        return error;
    }
    // The temporary's name is gone after the rename, so the destructor must find nothing to
    // unlink.
    temporary_.clear();
    // The folder is opened again for reading because fsync refuses an O_PATH descriptor.
    if (synced) {
        // The rename itself lives in the folder: without this a crash may still undo it.
        const UniqueFd folder(::openat(folder_.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder) ::fsync(folder.Get());
    }
    return 0;
}

void AtomicFile::Discard() {
    file_.Reset();
    // The name is set only after a successful open, so a file that merely held a candidate name is
    // not removed.
    if (!temporary_.empty()) ::unlinkat(folder_.Get(), temporary_.c_str(), 0);
    temporary_.clear();
}

bool AtomicFile::IsTemporaryFor(std::string_view entry, std::string_view name) {
    const std::string prefix = TemporaryPrefix(name);
    // For "a.txt" the prefix ".~a.txt." has 8 characters, so only entries of 14 can match.
    return entry.size() == prefix.size() + kRandomLetters && entry.starts_with(prefix) &&
           entry.substr(prefix.size()).find_first_not_of(kAlphabet) == std::string_view::npos;
}

bool AtomicFile::IsTemporary(std::string_view entry) {
    // The shortest match has a name of one character, as in ".~a.Ab12Cd": 2 + 1 + 1 + 6 = 10, with
    // the dot at index 3.
    if (!entry.starts_with(kMark) || entry.size() < kMark.size() + 2 + kRandomLetters) return false;
    const size_t dot = entry.size() - kRandomLetters - 1;
    return entry[dot] == '.' && entry.substr(dot + 1).find_first_not_of(kAlphabet) == std::string_view::npos;
}

std::string AtomicFile::NewTemporaryName(std::string_view name) {
    std::random_device random;
    return Candidate(name, random);
}

int AtomicFile::LinkOver(const std::string& source, const std::string& target) {
    const std::filesystem::path path(target);
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    std::random_device random;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const std::string temporary = (folder / Candidate(path.filename().string(), random)).string();
        // link fails on an existing name instead of replacing it, hence the temporary name and the
        // rename.
        if (::link(source.c_str(), temporary.c_str()) != 0) {
            if (errno == EEXIST) continue;
            return errno;
        }
        // The errno is saved here because the unlink that follows can overwrite it.
        const int error = ::rename(temporary.c_str(), target.c_str()) != 0 ? errno : 0;
        // A rename between two names of one file does nothing and succeeds: the link stays.
        ::unlink(temporary.c_str());
        return error;
    }
    return EEXIST;
}

}  // namespace platform
