#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// A registry key handle as the registry functions hand it out; 0 is no key.
using RegKey = uint32_t;
/// The predefined root key, the only hive this program has.
inline constexpr RegKey kHkeyLocalMachine = 0x80000002u;

/// Stands for the ANSI registry functions on HKEY_LOCAL_MACHINE: RegOpenKeyExA,
/// RegCreateKeyExA, RegQueryValueExA, RegSetValueExA, RegDeleteValueA, RegDeleteKeyA and
/// RegCloseKey. Names and data cross this interface as ANSI bytes, as the "A" entry points take
/// them; every call returns a Windows error code.
///
/// The hive is one UTF-8 text file in registry-export syntax (platform::RegistryText). Every
/// change takes an advisory lock, re-reads the file and replaces it atomically
/// (platform::RewriteLocked), so processes sharing the file lose no change and readers never
/// see half a file; a hive file that is a symbolic link is written through it, and its folder
/// is created by the first change. A line that cannot be read is skipped and kept as it stands.
/// A file that cannot be parsed at all refuses every open and is never overwritten; a missing
/// or empty file is an empty hive. One thread uses an instance.
class RegistryStore {
public:
    static constexpr int32_t kErrorSuccess = 0;
    static constexpr int32_t kErrorFileNotFound = 2;
    static constexpr int32_t kErrorAccessDenied = 5;
    static constexpr int32_t kErrorInvalidHandle = 6;
    static constexpr int32_t kErrorWriteFault = 29;
    static constexpr int32_t kErrorInvalidParameter = 87;
    static constexpr int32_t kErrorDiskFull = 112;
    static constexpr int32_t kErrorBadPathname = 161;
    static constexpr int32_t kErrorMoreData = 234;
    /// The hive file exists but is not a hive.
    static constexpr int32_t kErrorBadDb = 1009;
    /// The handle's key was deleted, by this process or another one.
    static constexpr int32_t kErrorKeyDeleted = 1018;

    static constexpr uint32_t kRegSz = 1;
    static constexpr uint32_t kRegExpandSz = 2;
    static constexpr uint32_t kRegBinary = 3;
    static constexpr uint32_t kRegDword = 4;
    static constexpr uint32_t kRegMultiSz = 7;

    static constexpr uint32_t kKeyQueryValue = 0x1;
    static constexpr uint32_t kKeySetValue = 0x2;
    static constexpr uint32_t kKeyCreateSubKey = 0x4;
    static constexpr uint32_t kKeyAllAccess = 0xF003F;

    explicit RegistryStore(std::filesystem::path hiveFile);
    RegistryStore(const RegistryStore&) = delete;
    RegistryStore& operator=(const RegistryStore&) = delete;

    const std::filesystem::path& HiveFile() const { return hiveFile_; }

    /// RegOpenKeyExA: a missing key gives kErrorFileNotFound; `*result` is 0 on failure.
    /// `access` is kept with the handle and checked by the value calls.
    int32_t OpenKey(RegKey parent, std::string_view subKey, uint32_t access, RegKey* result);
    /// RegCreateKeyExA (no class, non-volatile, default security): opens an existing key,
    /// otherwise creates it together with its missing parents.
    int32_t CreateKey(RegKey parent, std::string_view subKey, uint32_t access, RegKey* result);
    /// RegQueryValueExA. With `data` null only `*type` and `*size` are filled; with a buffer of
    /// `*size` bytes that is too small, kErrorMoreData and `*size` the size needed. Text
    /// values come back in ANSI, their size in ANSI bytes, terminating zeros included.
    int32_t QueryValue(RegKey key, std::string_view name, uint32_t* type, char* data,
                       uint32_t* size) const;
    /// RegSetValueExA: stores `data` exactly (text types are given in ANSI); "" is the default
    /// value. A name holding a line break or a zero is refused with kErrorInvalidParameter.
    int32_t SetValue(RegKey key, std::string_view name, uint32_t type, std::string_view data);
    /// RegDeleteValueA: kErrorFileNotFound when there is no such value.
    int32_t DeleteValue(RegKey key, std::string_view name);
    /// RegDeleteKeyA: a key with sub-keys, or the root, is refused with kErrorAccessDenied.
    int32_t DeleteKey(RegKey parent, std::string_view subKey);
    /// RegCloseKey: kErrorInvalidHandle for a handle that is not open; the root always closes.
    int32_t CloseKey(RegKey key);

private:
    struct Handle {
        std::vector<std::string> path;  // UTF-8 components below the root
        uint32_t access = 0;
    };

    /// The open key behind `key`, nullptr for an unknown handle.
    const Handle* Resolve(RegKey key) const;
    /// The open key behind `parent` and the path that `subKey` names below it.
    int32_t Below(RegKey parent, std::string_view subKey, const Handle*& base,
                  std::vector<std::string>& path) const;
    /// OpenKey, and CreateKey when `create`.
    int32_t OpenOrCreate(RegKey parent, std::string_view subKey, uint32_t access, RegKey* result,
                         bool create);
    RegKey Register(Handle handle);

    std::filesystem::path hiveFile_;
    std::map<RegKey, Handle> handles_;
    RegKey nextHandle_ = 1;
};

}  // namespace platform
