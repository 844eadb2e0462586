/*
 * Answers registry calls from a hive file and keeps only the open handles in memory. A handle is a
 * path with access rights, not a pointer into a hive, so each call on a key resolves the handle
 * and works on freshly read text. Reads go through Load; changes go through ChangeHive, which
 * parses, edits and writes inside RewriteLocked. Because other processes may change the file
 * between calls, existence is checked again each time, and for changes inside the lock.
 */
#include "platform/RegistryStore.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/Ansi.h"
#include "platform/LockedRewrite.h"
#include "platform/RegistryText.h"

namespace platform {

namespace {

namespace fs = std::filesystem;
using RS = RegistryStore;
using RegistryText::Hive;
using RegistryText::IsText;
using RegistryText::KeyPath;
using RegistryText::kUnstorable;
using RegistryText::Value;

// For errors while writing; failed reads are mapped by FromReadErrno.
int32_t FromErrno(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS: return RS::kErrorAccessDenied;
        case ENOSPC:
        case EDQUOT: return RS::kErrorDiskFull;
        default: return RS::kErrorWriteFault;
    }
}

/// A hive file that exists and cannot be read is no hive, unless reading it was not allowed.
int32_t FromReadErrno(int error) {
    return error == EACCES ? RS::kErrorAccessDenied : RS::kErrorBadDb;
}

/// Reads the whole file at once; the writers' renames make sure it is a whole version.
int32_t Load(const fs::path& file, Hive& hive) {
    std::string text;
    if (const int error = ReadWholeFile(file.string(), text); error != 0) {
        // Only a missing file counts as an empty hive. Treating other errors the same way would
        // make existing keys look absent.
        if (error != ENOENT) return FromReadErrno(error);
        hive = Hive{};
        return RS::kErrorSuccess;
    }
    auto parsed = Hive::Parse(text);
    if (!parsed) return RS::kErrorBadDb;
    hive = std::move(*parsed);
    return RS::kErrorSuccess;
}

/// Applies `change` to the current hive under the writers' lock and replaces the file when the
/// hive changed. Re-reading under the lock is what keeps another process's change.
int32_t ChangeHive(const fs::path& hiveFile, const std::function<int32_t(Hive&)>& change) {
    // The folder must exist before the rewrite can put its sibling files there. The path is made
    // absolute because a bare file name has no parent path.
    std::error_code ec;
    fs::create_directories(fs::absolute(hiveFile, ec).parent_path(), ec);
    // Carries the error of `change` out of the lambda, whose nullopt says only that nothing is to
    // be written.
    int32_t result = RS::kErrorSuccess;
    const auto failure =
        RewriteLocked(hiveFile.string(), [&](std::string_view text) -> std::optional<std::string> {
            auto hive = Hive::Parse(text);
            result = hive ? change(*hive) : RS::kErrorBadDb;
            // The result is tested first: when parsing failed, `hive` is empty and must not be
            // dereferenced.
            if (result != RS::kErrorSuccess || !hive->Modified()) return std::nullopt;
            return hive->Text();
        });
    // A failure of the rewrite itself outranks `result`, which may already say success for a
    // change that never reached the file.
    if (!failure) return result;
    return failure->step == RewriteFailure::Step::Read ? FromReadErrno(failure->error)
                                                       : FromErrno(failure->error);
}

/// The key that `subKey` (ANSI) names below `base`.
int32_t SubKeyPath(const KeyPath& base, std::string_view subKey, KeyPath& path) {
    // An empty subKey names the base key itself. Below {"Software"}, "App" gives {"Software",
    // "App"}. After kErrorBadPathname the path may hold the parts before the empty one, so callers
    // must drop it.
    path = base;
    const std::string text = Ansi::ToUtf8(subKey);
    if (text.empty()) return RS::kErrorSuccess;
    if (text.find_first_of(kUnstorable) != std::string::npos) return RS::kErrorInvalidParameter;
    for (auto& part : RegistryText::SplitKeyPath(text)) {
        if (part.empty()) return RS::kErrorBadPathname;
        path.push_back(std::move(part));
    }
    return RS::kErrorSuccess;
}

}  // namespace

RegistryStore::RegistryStore(std::filesystem::path hiveFile) : hiveFile_(std::move(hiveFile)) {}

const RegistryStore::Handle* RegistryStore::Resolve(RegKey key) const {
    // The root has an empty path and full access and is not in handles_, so closing handles cannot
    // remove it.
    static const Handle root{{}, kKeyAllAccess};
    if (key == kHkeyLocalMachine) return &root;
    const auto found = handles_.find(key);
    // The pointer stays valid until this handle is closed, since adding entries to a std::map does
    // not move the others.
    return found == handles_.end() ? nullptr : &found->second;
}

RegKey RegistryStore::Register(Handle handle) {
    // Numbers count up from 1, so a closed handle's number is not handed to the next key.
    const RegKey key = nextHandle_++;
    handles_.emplace(key, std::move(handle));
    return key;
}

int32_t RegistryStore::Below(RegKey parent, std::string_view subKey, const Handle*& base,
                             std::vector<std::string>& path) const {
    base = Resolve(parent);
    if (base == nullptr) return kErrorInvalidHandle;
    return SubKeyPath(base->path, subKey, path);
}

int32_t RegistryStore::OpenKey(RegKey parent, std::string_view subKey, uint32_t access,
                               RegKey* result) {
    return OpenOrCreate(parent, subKey, access, result, false);
}

int32_t RegistryStore::CreateKey(RegKey parent, std::string_view subKey, uint32_t access,
                                 RegKey* result) {
    return OpenOrCreate(parent, subKey, access, result, true);
}

int32_t RegistryStore::OpenOrCreate(RegKey parent, std::string_view subKey, uint32_t access,
                                    RegKey* result, bool create) {
    if (result == nullptr) return kErrorInvalidParameter;
    *result = 0;
    const Handle* base = nullptr;
    KeyPath path;
    if (const int32_t error = Below(parent, subKey, base, path); error != kErrorSuccess) return error;
    Hive hive;
    if (const int32_t error = Load(hiveFile_, hive); error != kErrorSuccess) return error;
    // The handle keeps the path as the hive spells it, not as the caller typed it.
    KeyPath spelling = hive.Spelling(path);
    if (!hive.Exists(path)) {
        if (!create) return kErrorFileNotFound;
        // The right is needed on the parent's handle and only for a real creation; opening an
        // existing key through CreateKey does not ask for it.
        if ((base->access & kKeyCreateSubKey) == 0) return kErrorAccessDenied;
        // The hive loaded above may be out of date by now. The parent is therefore checked again
        // under the lock, and the spelling is taken from the hive that is really changed.
        const int32_t error = ChangeHive(hiveFile_, [&](Hive& current) -> int32_t {
            if (!current.Exists(base->path)) return kErrorKeyDeleted;
            current.Create(path);
            spelling = current.Spelling(path);
            return kErrorSuccess;
        });
        if (error != kErrorSuccess) return error;
    }
    *result = Register({std::move(spelling), access});
    return kErrorSuccess;
}

int32_t RegistryStore::QueryValue(RegKey key, std::string_view name, uint32_t* type, char* data,
                                  uint32_t* size) const {
    const Handle* handle = Resolve(key);
    if (handle == nullptr) return kErrorInvalidHandle;
    if ((handle->access & kKeyQueryValue) == 0) return kErrorAccessDenied;
    if (data != nullptr && size == nullptr) return kErrorInvalidParameter;
    Hive hive;
    if (const int32_t error = Load(hiveFile_, hive); error != kErrorSuccess) return error;
    // A handle outlives its key, so this tells a deleted key from a missing value, which gives
    // kErrorFileNotFound.
    if (!hive.Exists(handle->path)) return kErrorKeyDeleted;
    const Value* value = hive.Find(handle->path, Ansi::ToUtf8(name));
    if (value == nullptr) return kErrorFileNotFound;

    // Text is stored as UTF-8 and converted before it is measured, so the size counts the ANSI
    // bytes the caller receives. Other types pass unchanged.
    const std::string bytes = IsText(value->type) ? Ansi::FromUtf8(value->data) : value->data;
    const auto needed = static_cast<uint32_t>(bytes.size());
    if (type != nullptr) *type = value->type;
    if (data != nullptr) {
        // Nothing is copied when the buffer is too small: with 4 bytes for a value of 6, `*size`
        // becomes 6, and `*type` is already filled.
        if (*size < needed) {
            *size = needed;
            return kErrorMoreData;
        }
        std::memcpy(data, bytes.data(), needed);
    }
    if (size != nullptr) *size = needed;
    return kErrorSuccess;
}

int32_t RegistryStore::SetValue(RegKey key, std::string_view name, uint32_t type,
                                std::string_view data) {
    const Handle* handle = Resolve(key);
    if (handle == nullptr) return kErrorInvalidHandle;
    if ((handle->access & kKeySetValue) == 0) return kErrorAccessDenied;
    if (name.find_first_of(kUnstorable) != std::string_view::npos) return kErrorInvalidParameter;
    const Value value{Ansi::ToUtf8(name), type,
                      IsText(type) ? Ansi::ToUtf8(data) : std::string(data)};
    return ChangeHive(hiveFile_, [&](Hive& hive) -> int32_t {
        // Checked under the lock, so that setting a value does not bring back a key that another
        // process has deleted.
        if (!hive.Exists(handle->path)) return kErrorKeyDeleted;
        hive.Set(handle->path, value);
        return kErrorSuccess;
    });
}

int32_t RegistryStore::DeleteValue(RegKey key, std::string_view name) {
    const Handle* handle = Resolve(key);
    if (handle == nullptr) return kErrorInvalidHandle;
    if ((handle->access & kKeySetValue) == 0) return kErrorAccessDenied;
    const std::string utf8 = Ansi::ToUtf8(name);
    return ChangeHive(hiveFile_, [&](Hive& hive) -> int32_t {
        if (!hive.Exists(handle->path)) return kErrorKeyDeleted;
        // The error also makes ChangeHive leave the file alone.
        return hive.Delete(handle->path, utf8) ? kErrorSuccess : kErrorFileNotFound;
    });
}

int32_t RegistryStore::DeleteKey(RegKey parent, std::string_view subKey) {
    const Handle* base = nullptr;
    KeyPath path;
    if (const int32_t error = Below(parent, subKey, base, path); error != kErrorSuccess) return error;
    // Only the root itself has an empty path. An empty subKey on another handle deletes that
    // handle's own key.
    if (path.empty()) return kErrorAccessDenied;
    return ChangeHive(hiveFile_, [&](Hive& hive) -> int32_t {
        if (!hive.Exists(path)) return kErrorFileNotFound;
        if (hive.HasSubKeys(path)) return kErrorAccessDenied;
        // Handles open on this key stay in the table; their value calls give kErrorKeyDeleted
        // while the key is missing, and they still have to be closed.
        hive.DeleteKey(path);
        return kErrorSuccess;
    });
}

int32_t RegistryStore::CloseKey(RegKey key) {
    // The root is not in the table, so the erase below would report it as invalid.
    if (key == kHkeyLocalMachine) return kErrorSuccess;
    return handles_.erase(key) == 1 ? kErrorSuccess : kErrorInvalidHandle;
}

}  // namespace platform
