/*
 * Follows the /proc/self/exe link anew on each call; the error_code overload turns a failed read
 * into an empty string instead of an exception.
 */
#include "platform/ProgramPath.h"

#include <filesystem>
#include <system_error>

namespace platform::ProgramPath {

std::string ExecutableFile() {
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : file.string();
}

std::string ProgramFolder() {
    const std::string file = ExecutableFile();
    return file.empty() ? std::string() : std::filesystem::path(file).parent_path().string();
}

}  // namespace platform::ProgramPath
