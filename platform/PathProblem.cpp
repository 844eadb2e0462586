#include "platform/PathProblem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/UniqueFd.h"

namespace platform {

namespace {

std::string Reason(int error) { return std::error_code(error, std::generic_category()).message(); }

std::string Parent(const std::string& path) {
    std::filesystem::path p(path);
    while (p.has_relative_path() && p.filename().empty()) p = p.parent_path();  // "a/b/" is "a/b"
    const std::string parent = p.parent_path().string();
    return parent.empty() ? std::string(".") : parent;
}

}  // namespace

std::string FolderProblem(const std::string& path) {
    if (path.empty()) return Reason(ENOENT);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Reason(errno);
    if (!S_ISDIR(st.st_mode)) return Reason(ENOTDIR);
    if (::access(path.c_str(), R_OK | X_OK) != 0) return Reason(errno);
    return {};
}

PathFault FolderCreationProblem(const std::string& path) {
    if (path.empty()) return {path, Reason(ENOENT)};
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? PathFault{} : PathFault{path, Reason(EEXIST)};
    const std::string parent = Parent(path);
    if (::stat(parent.c_str(), &st) != 0) return {parent, Reason(errno)};
    if (!S_ISDIR(st.st_mode)) return {parent, Reason(ENOTDIR)};
    if (::access(parent.c_str(), W_OK | X_OK) != 0) return {parent, Reason(errno)};
    return {};
}

std::string FileProblem(const std::string& path) {
    if (path.empty()) return Reason(ENOENT);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Reason(errno);
    if (S_ISDIR(st.st_mode)) return Reason(EISDIR);
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return Reason(errno);
    return {};
}

}  // namespace platform
