#pragma once

#include <cstdint>
#include <optional>
#include <string>

/// Stands for the elevated token of a program run as the Administrator and for the owner in a
/// file's security descriptor: whether this process runs with the superuser's rights, and whose
/// a folder is, so that a run as root can tell that it would leave root's files in another
/// user's folders.
namespace platform::FileOwner {

/// True when the process runs with the superuser's rights (effective user id 0).
bool RunningAsSuperuser();

/// The owner of a file or folder.
struct Owner {
    uint32_t user = 0;
    uint32_t group = 0;
    /// The user's name, "" when the user database has none for that id.
    std::string name;
};

/// The owner of what `path` names (links followed); nullopt when it cannot be read (no such
/// file, no right to the folder that holds it).
std::optional<Owner> OwnerOf(const std::string& path);

}  // namespace platform::FileOwner
