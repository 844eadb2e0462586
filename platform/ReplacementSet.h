#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/UniqueFd.h"
#include "platform/VqErrore.h"

namespace platform {

/// A step of a set replacement that failed: FileSystem's number (61 disk full, 70 permission
/// denied, 75 any other access error, …) and the system's reason, as ErroreFile gives them, and
/// the file the step worked on: one of the folder, the folder itself, or the source of a copy
/// that could not be read.
class SetError : public VqErrore {
public:
    SetError(const VqErrore& cause, std::string path);
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

/// Stands for a series of Windows ReplaceFile calls with backup files in one folder, made into
/// one set. First every new file is written whole beside its target under a temporary name (a
/// hard link or a copy, flushed) and every old file that goes gets a backup name (a hard link);
/// only then, after a journal of the set is written and flushed in the folder, are the new
/// files renamed over their targets in the order they were added. Readers see each file old or
/// new and whole; the set is mixed only while the renames run.
///
/// A failure before the renames leaves the old set as it was and removes what this object made.
/// A failed rename undoes the renames made so far. A kill in the middle leaves the journal:
/// Repair, the next time, renames the rest (every temporary was flushed before the journal was
/// written, so each is whole), or finishes an undo that was under way.
///
/// Temporaries and backups are named as AtomicFile names its temporaries, so what a set that
/// never got its journal leaves goes with them (FileSystem::DeleteTemporaries). Every failure
/// throws SetError. One thread uses an object.
class ReplacementSet {
public:
    /// The steps a test can make fail.
    enum class Step { Copy, Link, Flush, Journal, Rename, Remove };
    /// Called before each step with the path it works on: 0 lets the step run, an errno makes
    /// it fail with that error instead.
    using Faults = std::function<int(Step, const std::string& path)>;

    /// The journal's name in the folder.
    static constexpr const char* kJournal = ".vqrn-webupdate.journal";

    /// A set for `folder`, which must exist; `faults` may be empty and must outlive the set.
    ReplacementSet(const std::string& folder, const Faults& faults);
    /// Removes the temporaries and backups of a set that was not committed.
    ~ReplacementSet();
    ReplacementSet(const ReplacementSet&) = delete;
    ReplacementSet& operator=(const ReplacementSet&) = delete;

    /// The regular file `source` will be `name` (a plain name): a hard link beside it now, a
    /// copy where the folder takes no links, flushed either way; nothing when `name` is already
    /// a name of `source`. A folder in `name`'s place fails with 70 here, not at the rename.
    void Link(const std::string& name, const std::string& source);
    /// The same with a copy of its own, that keeps the source's permissions and times.
    void Copy(const std::string& name, const std::string& source);
    /// The set has no file `name`: one there goes with the others.
    void Remove(const std::string& name);

    /// Writes the journal and renames the files into place. After a failure at a rename, the
    /// old set is back and SetError names the failed step; if the undo fails too, the journal
    /// stays for Repair. A failed clean-up after the last rename (a backup, the journal) is not
    /// reported: the set is in place by then, and Repair or the temporaries' clean-up finish it.
    void Commit();

    /// Finishes what a set cut short left in `folder`: the rest of its renames, or of its undo,
    /// then its backups and its journal go. False when `folder` holds no journal. Throws
    /// SetError when a step fails or the journal is not one (the journal then stays).
    static bool Repair(const std::string& folder, const Faults& faults);

private:
    struct Entry {
        std::string name;
        std::string temporary;  // "" for a file that goes
        std::string backup;     // "" when there was no old file
        bool backupInBurst = false;  // no hard links here: the backup name is taken by a rename
    };

    class Steps;  // the folder's system calls, each through the faults

    void Add(const std::string& name, const std::string& source, bool link);
    void AddBackup(Entry& entry);
    void WriteJournal(bool undo) const;
    void Burst() const;
    void Discard();
    static void Finish(const Steps& steps, const Entry& entry);
    static void Undo(const Steps& steps, const Entry& entry);
    static void Clear(const Steps& steps, const std::vector<Entry>& entries);

    UniqueFd folder_;
    std::string path_;
    const Faults& faults_;
    std::vector<Entry> entries_;
    bool journaled_ = false;  // from here on the journal decides what becomes of the files
};

}  // namespace platform
