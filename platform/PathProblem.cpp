/*
 * Tests a path with stat, access or open and returns the text for the first check that fails. The
 * answer describes the moment of the call, so the later use of the path must still handle its own
 * errors.
 */
#include "platform/PathProblem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/UniqueFd.h"
#include "platform/VqErrore.h"

namespace platform {

namespace {

// Gives "a" for "a/b/" and "." for a bare "b", so the result can always be passed to stat.
std::string Parent(const std::string& path) {
    std::filesystem::path p(path);
    while (p.has_relative_path() && p.filename().empty()) p = p.parent_path();  // "a/b/" is "a/b"
    const std::string parent = p.parent_path().string();
    return parent.empty() ? std::string(".") : parent;
}

}  // namespace

std::string FolderProblem(const std::string& path) {
    if (path.empty()) return SystemReason(ENOENT);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return SystemReason(errno);
    if (!S_ISDIR(st.st_mode)) return SystemReason(ENOTDIR);
    if (::access(path.c_str(), R_OK | X_OK) != 0) return SystemReason(errno);
    return {};
}

PathFault FolderCreationProblem(const std::string& path) {
    // Without this check Parent would turn the empty path into "." and the current folder would be
    // judged instead.
    if (path.empty()) return {path, SystemReason(ENOENT)};
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? PathFault{} : PathFault{path, SystemReason(EEXIST)};
    const std::string parent = Parent(path);
    if (::stat(parent.c_str(), &st) != 0) return {parent, SystemReason(errno)};
    if (!S_ISDIR(st.st_mode)) return {parent, SystemReason(ENOTDIR)};
    if (::access(parent.c_str(), W_OK | X_OK) != 0) return {parent, SystemReason(errno)};
    return {};
}

std::string FileProblem(const std::string& path) {
    if (path.empty()) return SystemReason(ENOENT);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return SystemReason(errno);
    if (S_ISDIR(st.st_mode)) return SystemReason(EISDIR);
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return SystemReason(errno);
    return {};
}

}  // namespace platform
