#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/ReplacementSet.h"

namespace platform {

/// Joins a folder and a name with the platform separator, adding one only where needed:
/// JoinPath("/a", "b") and JoinPath("/a/", "/b") both give "/a/b"; an empty folder gives
/// the name alone. Every path the program builds goes through here.
std::string JoinPath(const std::string& folder, const std::string& name);

/// A folder bound by the file-system object: its full path, and what it holds now.
class Folder {
  public:
    explicit Folder(const std::string& path);

    /// The absolute path, without a trailing separator.
    const std::string& Path() const { return path_; }
    /// Full paths of the files directly in the folder (symbolic links count as files), sorted.
    /// Throws VqErrore 76 when the folder no longer exists.
    std::vector<std::string> Files() const;
    /// Full paths of the subfolders directly in the folder, sorted. Throws like Files.
    std::vector<std::string> SubFolders() const;

  private:
    std::string path_;
};

/// Stands for the scripting run-time's FileSystemObject: existence tests, one-level folder
/// creation, copy with overwrite, forced delete, folder objects and BuildPath.
///
/// Every failure throws VqErrore with the run-time's number and the application's title
/// as source: 53 file not found, 76 path not found, 58 file already exists, 70 permission
/// denied, 61 disk full, 75 any other path/file access error; a failed system call's own reason
/// stays in the description and in Motivo (ErroreFile): 70 for a read-only mount says so. Names are taken literally: "*"
/// and "?" are ordinary characters here, not wildcards.
class FileSystem {
  public:
    FileSystem() = default;
    /// A file system whose set replacements meet `faults`, for tests that make their steps fail.
    explicit FileSystem(ReplacementSet::Faults faults) : faults_(std::move(faults)) {}

    /// True for an existing folder (a link to one counts).
    bool FolderExists(const std::string& path) const;
    /// True for an existing regular file (a link to one counts).
    bool FileExists(const std::string& path) const;

    /// Creates one folder level: 58 when anything of that name exists, 76 when the parent
    /// folder is missing.
    Folder CreateFolder(const std::string& path) const;
    /// The folder at `path`; 76 when there is none.
    Folder GetFolder(const std::string& path) const;

    /// Copies a regular file, keeping its permissions and modification time. A destination that
    /// ends with a separator names the folder to copy into. An existing destination is replaced
    /// when `overwrite` is true (read-only or not) and gives 58 otherwise. The copy is written
    /// to a sibling temporary file and renamed over the destination, so a failed copy leaves the
    /// old file untouched and no partial file behind.
    void CopyFile(const std::string& source, const std::string& destination,
                  bool overwrite = true) const;
    /// Copies the regular file `name` of `folder` as CopyFile does (overwriting), following
    /// symbolic links only where they stay inside the folder, whose own real path is the bound
    /// (a share that links a name to a versioned file beside it). A name that leads out of the
    /// folder, through a link of its own or of a folder on its way, copies nothing and gives
    /// the real path it leads to; "" once copied. The file copied is reached from the open
    /// folder one name at a time along that resolved path, no link followed, so a link put in
    /// on the way meanwhile fails the copy (76) instead of leading out. Other failures throw
    /// as CopyFile does.
    std::string CopyFileFromFolder(const std::string& folder, const std::string& name,
                                   const std::string& destination) const;

    /// Moves a regular file to `destination`, replacing a file there, read-only or not: a rename
    /// on one file system; across file systems a copy as CopyFile makes it (flushed before it
    /// takes the name), then the source is deleted. The destination is at every instant the
    /// old file or the whole new one.
    void MoveFile(const std::string& source, const std::string& destination) const;
    /// Gives `destination` the content of the regular file `source`, whole at once and replacing
    /// a file there, for a source that is deleted later: a hard link where both are on one file
    /// system (no byte is copied), a copy as CopyFile makes it otherwise.
    void LinkOrCopyFile(const std::string& source, const std::string& destination) const;
    /// Deletes every file named as AtomicFile names its temporaries, in `folder` and, when asked,
    /// in its subfolders (links are never followed): what a writer that was killed left. A
    /// missing folder holds none.
    void DeleteTemporaries(const std::string& folder, bool subfolders) const;

    /// Deletes a file (a symbolic link itself, never its target). A read-only file (no write
    /// permission bit at all) gives 70 unless `force` is true.
    void DeleteFile(const std::string& path, bool force = false) const;
    /// Deletes a folder with everything in it; links inside are removed, never followed.
    /// Read-only content gives 70 unless `force` is true; a failure part-way leaves the rest.
    void DeleteFolder(const std::string& path, bool force = false) const;

    /// The FileSystemObject's BuildPath: JoinPath.
    std::string BuildPath(const std::string& path, const std::string& name) const;

    /// A replacement of several files of `folder` as one set (ReplacementSet), which must not
    /// outlive this object. Throws SetError when the folder cannot be opened.
    ReplacementSet ReplaceAsSet(const std::string& folder) const { return ReplacementSet(folder, faults_); }
    /// ReplacementSet::Repair of `folder`.
    bool RepairSet(const std::string& folder) const { return ReplacementSet::Repair(folder, faults_); }

  private:
    ReplacementSet::Faults faults_;
};

}  // namespace platform
