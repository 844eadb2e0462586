#pragma once

#include <string>

namespace platform {

/// Why a path cannot serve as what the caller needs, in the system's own words (strerror of
/// the failing check, in the process locale), for the one line of detail that follows a
/// failure's fixed text. Each gives "" when the path would do, so a caller can tell a
/// condition that has passed from one that still holds. Nothing here throws.
///
/// A folder to read: it exists, is a folder, and can be listed and entered.
std::string FolderProblem(const std::string& path);
/// What stands in the way of creating one folder level: the path at fault (`path` itself when
/// something that is no folder has its name, else its parent) and the reason; both "" when
/// nothing does.
struct PathFault {
    std::string path;
    std::string reason;
};
PathFault FolderCreationProblem(const std::string& path);
/// A file to read: it exists, is no folder, and can be opened for reading.
std::string FileProblem(const std::string& path);

}  // namespace platform
