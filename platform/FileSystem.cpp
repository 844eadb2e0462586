#include "platform/FileSystem.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/AtomicFile.h"
#include "platform/UniqueFd.h"
#include "platform/VqErrore.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

constexpr int32_t kFileNotFound = 53;
constexpr int32_t kFileAlreadyExists = 58;
constexpr int32_t kPermissionDenied = 70;
constexpr int32_t kPathFileAccessError = 75;
constexpr int32_t kPathNotFound = 76;

[[noreturn]] void Fail(int32_t number) {
    throw VqErrore(number, TitoloApplicazione());
}

/// A system call failed with `error`: its number as NumeroErroreFile maps it, and its reason.
[[noreturn]] void FailWith(int error, int32_t ifMissing) {
    throw ErroreFile(error, ifMissing);
}

std::string ParentOf(const std::string& path) {
    const std::string parent = fs::path(path).parent_path().string();
    return parent.empty() ? std::string(".") : parent;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

/// A missing file is "file not found" when its folder exists and "path not found" otherwise.
int32_t MissingNumber(const std::string& path) {
    return IsFolder(ParentOf(path)) ? kFileNotFound : kPathNotFound;
}

/// `error` of a call on `path`: as FailWith, a missing name as MissingNumber says.
[[noreturn]] void FailMissing(int error, const std::string& path) {
    FailWith(error, error == ENOENT ? MissingNumber(path) : kFileNotFound);
}

/// The Windows read-only attribute seen on Linux: nobody may write.
bool IsReadOnly(const struct stat& st) {
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// The size of one call: a copy can be told apart from a stall, and no call runs for seconds.
constexpr size_t kCopyChunk = size_t{64} << 20;

/// copy_file_range shares the blocks where the file system can (a reflink) and otherwise copies
/// inside the kernel; where it is refused (another file system on an older kernel, a special
/// file system) sendfile copies instead.
void CopyContent(int from, int to) {
    bool ranges = true;
    for (;;) {
        const ssize_t sent = ranges ? ::copy_file_range(from, nullptr, to, nullptr, kCopyChunk, 0)
                                    : ::sendfile(to, from, nullptr, kCopyChunk);
        if (sent == 0) return;
        if (sent > 0 || errno == EINTR) continue;
        if (ranges && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
            ranges = false;
            continue;
        }
        FailWith(errno, kPathFileAccessError);
    }
}

/// The regular file at `source`; throws as CopyFile does for anything else.
struct stat RegularSource(const std::string& source) {
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0) {
        FailMissing(errno, source);
    }
    if (!S_ISREG(st.st_mode)) Fail(kFileNotFound);
    return st;
}

/// The path with every link, "." and ".." resolved; throws as opening it would.
std::string RealPath(const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) FailMissing(errno, path);
    return real.get();
}

bool SameFile(const struct stat& st, const std::string& other) {
    struct stat there {};
    return ::stat(other.c_str(), &there) == 0 && there.st_dev == st.st_dev && there.st_ino == st.st_ino;
}

/// Copies the open file `from`, named `source`, as CopyFile describes.
void CopyOpen(int from, const std::string& source, const std::string& destination, bool overwrite) {
    struct stat st {};
    if (::fstat(from, &st) != 0) FailWith(errno, kFileNotFound);
    if (!S_ISREG(st.st_mode)) Fail(kFileNotFound);

    std::string target = destination;
    if (!target.empty() && target.back() == '/')
        target = JoinPath(target, fs::path(source).filename().string());
    if (IsFolder(target)) throw ErroreFileNumero(kPermissionDenied, EISDIR);
    struct stat existing {};
    if (!overwrite && ::lstat(target.c_str(), &existing) == 0) Fail(kFileAlreadyExists);

    AtomicFile copy(target, 0600, AtomicFile::Durability::Synced);
    if (!copy) FailWith(copy.Error(), kPathNotFound);
    CopyContent(from, copy.Fd());
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::fchmod(copy.Fd(), st.st_mode & 0777) != 0 || ::futimens(copy.Fd(), times) != 0) {
        FailWith(errno, kPathFileAccessError);
    }
    if (const int error = copy.Commit()) FailWith(error, kPathNotFound);
}

void DeleteTemporariesIn(const std::string& folder, bool subfolders) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) {
        if (error == std::errc::no_such_file_or_directory) return;
        FailWith(error.value(), kPathNotFound);
    }
    std::vector<std::string> inner;
    for (const fs::directory_entry& entry : it) {
        const fs::file_type type = entry.symlink_status(error).type();
        if (error) continue;  // gone meanwhile
        if (type == fs::file_type::directory) {
            if (subfolders) inner.push_back(entry.path().string());
        } else if (AtomicFile::IsTemporary(entry.path().filename().string()) &&
                   ::unlink(entry.path().c_str()) != 0 && errno != ENOENT) {
            FailWith(errno, kFileNotFound);
        }
    }
    for (const std::string& folderInside : inner) DeleteTemporariesIn(folderInside, true);
}

enum class EntryKind { Folder, File };

std::vector<std::string> ListFolder(const std::string& folder, EntryKind kind) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) FailWith(error.value(), kPathNotFound);
    std::vector<std::string> paths;
    for (const fs::directory_entry& entry : it) {
        const bool isFolder = entry.symlink_status(error).type() == fs::file_type::directory;
        if (error) FailWith(error.value(), kFileNotFound);
        if (isFolder == (kind == EntryKind::Folder)) paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

void RemoveTree(const std::string& folder, const struct stat& st, bool force) {
    if (!force && IsReadOnly(st)) Fail(kPermissionDenied);
    // Without write and search rights on the folder its content cannot go, even when forced.
    if (force && (st.st_mode & (S_IWUSR | S_IXUSR)) != (S_IWUSR | S_IXUSR)) {
        ::chmod(folder.c_str(), st.st_mode | S_IRWXU);
    }
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) FailWith(error.value(), kPathNotFound);
    std::vector<std::string> entries;
    for (const fs::directory_entry& entry : it) entries.push_back(entry.path().string());
    for (const std::string& entry : entries) {
        struct stat inner {};
        if (::lstat(entry.c_str(), &inner) != 0) FailWith(errno, kFileNotFound);
        if (S_ISDIR(inner.st_mode)) {
            RemoveTree(entry, inner, force);
            continue;
        }
        if (!force && IsReadOnly(inner)) Fail(kPermissionDenied);
        if (::unlink(entry.c_str()) != 0) FailWith(errno, kFileNotFound);
    }
    if (::rmdir(folder.c_str()) != 0) FailWith(errno, kPathNotFound);
}

}  // namespace

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    const size_t start = name.find_first_not_of('/');
    if (start == std::string::npos) return folder;
    const std::string rest = name.substr(start);
    return folder.back() == '/' ? folder + rest : folder + '/' + rest;
}

Folder::Folder(const std::string& path) {
    std::string normal = fs::absolute(path).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    path_ = std::move(normal);
}

std::vector<std::string> Folder::Files() const {
    return ListFolder(path_, EntryKind::File);
}

std::vector<std::string> Folder::SubFolders() const {
    return ListFolder(path_, EntryKind::Folder);
}

bool FileSystem::FolderExists(const std::string& path) const {
    return IsFolder(path);
}

bool FileSystem::FileExists(const std::string& path) const {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Folder FileSystem::CreateFolder(const std::string& path) const {
    if (path.empty()) Fail(kPathNotFound);
    if (::mkdir(path.c_str(), 0777) != 0) FailWith(errno, kPathNotFound);
    return Folder(path);
}

Folder FileSystem::GetFolder(const std::string& path) const {
    if (!IsFolder(path)) Fail(kPathNotFound);
    return Folder(path);
}

void FileSystem::CopyFile(const std::string& source, const std::string& destination,
                          bool overwrite) const {
    const UniqueFd from(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!from)
        FailMissing(errno, source);
    CopyOpen(from.Get(), source, destination, overwrite);
}

std::string FileSystem::CopyFileFromFolder(const std::string& folder, const std::string& name,
                                           const std::string& destination) const {
    const UniqueFd root(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root) FailWith(errno, kPathNotFound);
    const std::string bound = RealPath(folder);
    struct stat opened {};
    // The bound is the folder that was opened, not one that took its name meanwhile.
    if (::fstat(root.Get(), &opened) != 0 || !SameFile(opened, bound)) Fail(kPathFileAccessError);
    const std::string real = RealPath(JoinPath(bound, name));
    if (real == bound) Fail(kFileNotFound);
    const std::string inside = bound == "/" ? bound : bound + '/';
    if (!real.starts_with(inside)) return real;

    // No link is followed from here on: what is opened lies under the open folder.
    UniqueFd step;  // the folder reached so far below the open one
    int at = root.Get();
    std::string_view rest = std::string_view(real).substr(inside.size());
    for (size_t slash = rest.find('/'); slash != std::string_view::npos; slash = rest.find('/')) {
        step = UniqueFd(::openat(at, std::string(rest.substr(0, slash)).c_str(),
                                 O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!step) FailWith(errno, kFileNotFound);
        at = step.Get();
        rest.remove_prefix(slash + 1);
    }
    const UniqueFd from(::openat(at, std::string(rest).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!from) FailWith(errno, kFileNotFound);
    CopyOpen(from.Get(), name, destination, true);
    return {};
}

void FileSystem::MoveFile(const std::string& source, const std::string& destination) const {
    const struct stat st = RegularSource(source);
    if (IsFolder(destination)) throw ErroreFileNumero(kPermissionDenied, EISDIR);
    if (::rename(source.c_str(), destination.c_str()) == 0) {
        // Two names of one file: the rename did nothing, and the source name is still there.
        if (SameFile(st, source) && ::unlink(source.c_str()) != 0) FailWith(errno, kFileNotFound);
        return;
    }
    if (errno != EXDEV) FailWith(errno, kPathNotFound);
    CopyFile(source, destination, true);
    DeleteFile(source, true);
}

void FileSystem::LinkOrCopyFile(const std::string& source, const std::string& destination) const {
    const struct stat st = RegularSource(source);
    if (IsFolder(destination)) throw ErroreFileNumero(kPermissionDenied, EISDIR);
    if (SameFile(st, destination)) return;
    const int error = AtomicFile::LinkOver(source, destination);
    if (error == 0) return;
    // File systems without hard links, or not this one: the bytes are copied.
    if (error != EXDEV && error != EPERM && error != EMLINK && error != EOPNOTSUPP) {
        FailWith(error, kPathNotFound);
    }
    CopyFile(source, destination, true);
}

void FileSystem::DeleteTemporaries(const std::string& folder, bool subfolders) const {
    DeleteTemporariesIn(folder, subfolders);
}

void FileSystem::DeleteFile(const std::string& path, bool force) const {
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) {
        FailMissing(path.empty() ? ENOENT : errno, path);
    }
    if (S_ISDIR(st.st_mode)) Fail(kFileNotFound);
    if (!force && !S_ISLNK(st.st_mode) && IsReadOnly(st)) Fail(kPermissionDenied);
    if (::unlink(path.c_str()) != 0) FailWith(errno, kFileNotFound);
}

void FileSystem::DeleteFolder(const std::string& path, bool force) const {
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) Fail(kPathNotFound);
    if (S_ISLNK(st.st_mode) && IsFolder(path)) {
        // A link to a folder goes by itself; what it points to is not ours to delete.
        if (::unlink(path.c_str()) != 0) FailWith(errno, kPathNotFound);
        return;
    }
    if (!S_ISDIR(st.st_mode)) Fail(kPathNotFound);
    RemoveTree(path, st, force);
}

std::string FileSystem::BuildPath(const std::string& path, const std::string& name) const {
    return JoinPath(path, name);
}

}  // namespace platform
