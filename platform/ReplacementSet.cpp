#include "platform/ReplacementSet.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"

namespace platform {

namespace {

constexpr int32_t kPermissionDenied = 70;
constexpr int32_t kPathFileAccessError = 75;
constexpr int kAttempts = 100;
constexpr std::string_view kHeader = "vqrn-webupdate journal 1";
constexpr std::string_view kForward = "forward";
constexpr std::string_view kUndo = "undo";

[[noreturn]] void Fail(int error, const std::string& path) {
    throw SetError(ErroreFile(error, kPathFileAccessError), path);
}

/// A name the set may work on: one entry of the folder, never a path out of it.
bool PlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\t\r\n") == std::string_view::npos;
}

std::vector<std::string> Split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
        const size_t end = text.find(separator, start);
        parts.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

/// Errors of a link that only say this file system takes none.
bool NoLinksHere(int error) {
    return error == EXDEV || error == EPERM || error == EMLINK || error == EOPNOTSUPP;
}

}  // namespace

SetError::SetError(const VqErrore& cause, std::string path) : VqErrore(cause), path_(std::move(path)) {}

/// The system calls of a set in its folder, each asking the faults first; the failing ones
/// throw SetError with the path of what they worked on.
class ReplacementSet::Steps {
public:
    Steps(int folder, const std::string& path, const Faults& faults) : folder_(folder), path_(path), faults_(faults) {}

    std::string Path(const std::string& name) const { return JoinPath(path_, name); }
    /// 0, or the errno the faults give for `step` on `name`.
    int Injected(Step step, const std::string& name) const { return faults_ ? faults_(step, Path(name)) : 0; }
    bool Exists(const std::string& name) const {
        struct stat st {};
        return ::fstatat(folder_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    }
    void Rename(const std::string& from, const std::string& to) const {
        int error = Injected(Step::Rename, to);
        if (error == 0 && ::renameat(folder_, from.c_str(), folder_, to.c_str()) != 0) error = errno;
        if (error != 0) Fail(error, Path(to));
    }
    /// A name that is not there counts as removed.
    void Remove(const std::string& name) const {
        int error = Injected(Step::Remove, name);
        if (error == 0 && ::unlinkat(folder_, name.c_str(), 0) != 0 && errno != ENOENT) error = errno;
        if (error != 0) Fail(error, Path(name));
    }
    /// Flushes the file `name`, or the folder itself for "".
    void Sync(const std::string& name) const {
        int error = Injected(Step::Flush, name);
        if (error == 0) {
            const UniqueFd file(::openat(folder_, name.empty() ? "." : name.c_str(),
                                         O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (name.empty() ? O_DIRECTORY : 0)));
            // A folder that may be written but not read cannot be flushed, as for AtomicFile.
            if (!file && !(name.empty() && errno == EACCES)) error = errno;
            if (file && ::fsync(file.Get()) != 0) error = errno;
        }
        if (error != 0) Fail(error, Path(name));
    }
    int Folder() const { return folder_; }

private:
    int folder_;
    const std::string& path_;
    const Faults& faults_;
};

ReplacementSet::ReplacementSet(const std::string& folder, const Faults& faults)
    : folder_(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)), path_(folder), faults_(faults) {
    if (!folder_) Fail(errno, folder);
}

ReplacementSet::~ReplacementSet() {
    if (!journaled_) Discard();
}

void ReplacementSet::Link(const std::string& name, const std::string& source) {
    Add(name, source, true);
}

void ReplacementSet::Copy(const std::string& name, const std::string& source) {
    Add(name, source, false);
}

void ReplacementSet::Remove(const std::string& name) {
    if (!PlainName(name)) Fail(EINVAL, JoinPath(path_, name));
    const Steps steps(folder_.Get(), path_, faults_);
    if (!steps.Exists(name)) return;
    Entry& entry = entries_.emplace_back(Entry{.name = name, .temporary = {}, .backup = {}});
    AddBackup(entry);
}

void ReplacementSet::Add(const std::string& name, const std::string& source, bool link) {
    const Steps steps(folder_.Get(), path_, faults_);
    if (!PlainName(name)) Fail(EINVAL, steps.Path(name));
    struct stat target {};
    if (::fstatat(folder_.Get(), name.c_str(), &target, 0) == 0) {
        if (S_ISDIR(target.st_mode)) {
            throw SetError(ErroreFileNumero(kPermissionDenied, EISDIR), steps.Path(name));
        }
        // Already a second name of the source: a rename between the two would do nothing.
        struct stat from {};
        if (link && ::stat(source.c_str(), &from) == 0 && from.st_dev == target.st_dev &&
            from.st_ino == target.st_ino) {
            return;
        }
    }
    // Added before anything is made, so that what is made goes again with a failure.
    Entry& entry = entries_.emplace_back(Entry{.name = name, .temporary = {}, .backup = {}});
    for (int attempt = 0; attempt < kAttempts && entry.temporary.empty(); ++attempt) {
        const std::string candidate = AtomicFile::NewTemporaryName(name);
        if (link) {
            int error = steps.Injected(Step::Link, candidate);
            if (error == 0 && ::linkat(AT_FDCWD, source.c_str(), folder_.Get(), candidate.c_str(), 0) != 0) {
                error = errno;
            }
            if (error == EEXIST) continue;
            if (error == 0) {
                entry.temporary = candidate;
                break;
            }
            if (!NoLinksHere(error)) Fail(error, steps.Path(candidate));
            link = false;  // the bytes are copied
        }
        if (const int error = steps.Injected(Step::Copy, candidate)) Fail(error, steps.Path(candidate));
        try {
            FileSystem().CopyFile(source, steps.Path(candidate), false);
            entry.temporary = candidate;
        } catch (const VqErrore& errore) {
            if (errore.Numero() == 58) continue;  // the name was taken meanwhile
            // The fault is the source's when it cannot be read, else the folder's.
            if (::faccessat(AT_FDCWD, source.c_str(), R_OK, AT_EACCESS) != 0) Fail(errno, source);
            throw SetError(errore, steps.Path(candidate));
        }
    }
    if (entry.temporary.empty()) Fail(EEXIST, steps.Path(name));
    // A link shares the source's blocks, which nobody may have flushed yet.
    steps.Sync(entry.temporary);
    AddBackup(entry);
}

void ReplacementSet::AddBackup(Entry& entry) {
    const Steps steps(folder_.Get(), path_, faults_);
    if (!steps.Exists(entry.name)) return;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const std::string candidate = AtomicFile::NewTemporaryName(entry.name);
        int error = steps.Injected(Step::Link, candidate);
        if (error == 0 && ::linkat(folder_.Get(), entry.name.c_str(), folder_.Get(), candidate.c_str(), 0) != 0) {
            error = errno;
        }
        if (error == EEXIST) continue;
        if (error != 0 && !NoLinksHere(error)) Fail(error, steps.Path(candidate));
        entry.backup = candidate;
        entry.backupInBurst = error != 0;
        return;
    }
    Fail(EEXIST, steps.Path(entry.name));
}

void ReplacementSet::WriteJournal(bool undo) const {
    std::string text = std::string(kHeader) + "\n" + std::string(undo ? kUndo : kForward) + "\n";
    for (const Entry& entry : entries_) text += entry.name + "\t" + entry.temporary + "\t" + entry.backup + "\n";
    const Steps steps(folder_.Get(), path_, faults_);
    AtomicFile journal(folder_.Get(), kJournal, 0600, AtomicFile::Durability::Synced);
    int error = journal.Error();
    if (error == 0) error = journal.Write(text);
    if (error == 0) error = steps.Injected(Step::Journal, kJournal);
    if (error == 0) error = journal.Commit();
    if (error != 0) Fail(error, steps.Path(kJournal));
}

void ReplacementSet::Commit() {
    const Steps steps(folder_.Get(), path_, faults_);
    // The journal may name only what a crash cannot take back.
    steps.Sync("");
    WriteJournal(false);
    journaled_ = true;
    try {
        Burst();
    } catch (const SetError&) {
        try {
            WriteJournal(true);
            for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry) Undo(steps, *entry);
            steps.Sync("");
            steps.Remove(kJournal);
        } catch (const SetError&) {
            // The journal says what is left to do, for the next Repair.
        }
        throw;
    }
    try {
        steps.Sync("");
        Clear(steps, entries_);
    } catch (const SetError&) {
        // The set is in place; the journal that stays makes Repair clear the rest.
    }
}

void ReplacementSet::Burst() const {
    const Steps steps(folder_.Get(), path_, faults_);
    for (const Entry& entry : entries_) {
        if (entry.backupInBurst) steps.Rename(entry.name, entry.backup);
        if (entry.temporary.empty()) {
            steps.Remove(entry.name);
        } else {
            steps.Rename(entry.temporary, entry.name);
        }
    }
}

void ReplacementSet::Finish(const Steps& steps, const Entry& entry) {
    if (entry.temporary.empty()) return steps.Remove(entry.name);
    if (steps.Exists(entry.temporary)) steps.Rename(entry.temporary, entry.name);
}

void ReplacementSet::Undo(const Steps& steps, const Entry& entry) {
    // A temporary still there was never renamed: its target is the old file, or, when the
    // backup took the old file's name away, the backup is.
    const bool renamed = !entry.temporary.empty() && !steps.Exists(entry.temporary);
    if (!entry.backup.empty() && steps.Exists(entry.backup)) {
        if (!renamed && !entry.temporary.empty() && steps.Exists(entry.name)) {
            steps.Remove(entry.backup);
        } else {
            steps.Rename(entry.backup, entry.name);
            // Two names of one file: the rename did nothing.
            steps.Remove(entry.backup);
        }
    } else if (entry.backup.empty() && renamed) {
        steps.Remove(entry.name);  // it had no old file
    }
    if (!entry.temporary.empty()) steps.Remove(entry.temporary);
}

void ReplacementSet::Clear(const Steps& steps, const std::vector<Entry>& entries) {
    for (const Entry& entry : entries) {
        if (!entry.backup.empty()) steps.Remove(entry.backup);
    }
    steps.Remove(kJournal);
    steps.Sync("");
}

void ReplacementSet::Discard() {
    for (const Entry& entry : entries_) {
        if (!entry.temporary.empty()) ::unlinkat(folder_.Get(), entry.temporary.c_str(), 0);
        if (!entry.backup.empty() && !entry.backupInBurst) ::unlinkat(folder_.Get(), entry.backup.c_str(), 0);
    }
}

bool ReplacementSet::Repair(const std::string& folder, const Faults& faults) {
    const UniqueFd handle(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!handle) Fail(errno, folder);
    const Steps steps(handle.Get(), folder, faults);
    const UniqueFd journal(::openat(handle.Get(), kJournal, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!journal) {
        if (errno == ENOENT) return false;
        Fail(errno, steps.Path(kJournal));
    }
    std::string text;
    if (const int error = ReadAll(journal.Get(), text)) Fail(error, steps.Path(kJournal));
    // What it names is renamed and removed: anything but a journal of ours is left alone.
    const std::vector<std::string> lines = Split(text, '\n');
    bool good = lines.size() >= 3 && lines[0] == kHeader && (lines[1] == kForward || lines[1] == kUndo) &&
                lines.back().empty();
    std::vector<Entry> entries;
    for (size_t i = 2; good && i + 1 < lines.size(); ++i) {
        const std::vector<std::string> fields = Split(lines[i], '\t');
        auto Ours = [&](const std::string& field) {
            return field.empty() || AtomicFile::IsTemporaryFor(field, fields[0]);
        };
        good = fields.size() == 3 && PlainName(fields[0]) && Ours(fields[1]) && Ours(fields[2]);
        if (good) entries.push_back(Entry{.name = fields[0], .temporary = fields[1], .backup = fields[2]});
    }
    if (!good) Fail(EINVAL, steps.Path(kJournal));
    if (lines[1] == kUndo) {
        for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) Undo(steps, *entry);
    } else {
        for (const Entry& entry : entries) Finish(steps, entry);
    }
    steps.Sync("");
    Clear(steps, entries);
    return true;
}

}  // namespace platform
